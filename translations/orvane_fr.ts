<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR" sourcelanguage="en">
<context>
    <name>AlertTexts</name>
    <message>
        <source>time unknown</source>
        <translation>heure inconnue</translation>
    </message>
    <message>
        <source>Not provided</source>
        <comment>a field the portal left empty</comment>
        <translation>Non indiqué</translation>
    </message>
    <message>
        <source>Alert</source>
        <comment>the severity word of an alert that has none</comment>
        <translation>Alerte</translation>
    </message>
    <message>
        <source>Site: %1</source>
        <comment>%1 is the site&apos;s name</comment>
        <translation>Site : %1</translation>
    </message>
</context>
<context>
    <name>Lockdown</name>
    <message>
        <source>Unable to create lockdown alert</source>
        <translation>Impossible de créer l’alerte de confinement</translation>
    </message>
</context>
<context>
    <name>Notifications</name>
    <message>
        <source>Sent: %1</source>
        <comment>%1 is when the alert was sent</comment>
        <translation>Envoyée : %1</translation>
    </message>
    <message>
        <source>Open Orvane to see every alert.</source>
        <translation>Ouvrez Orvane pour voir toutes les alertes.</translation>
    </message>
    <message numerus="yes">
        <source>%n more new alert(s)</source>
        <translation>
            <numerusform>%n autre nouvelle alerte</numerusform>
            <numerusform>%n autres nouvelles alertes</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>StatusWords</name>
    <message>
        <source>Connected to Pellicor</source>
        <translation>Connecté à Pellicor</translation>
    </message>
    <message>
        <source>Connected • Monitoring for new alerts</source>
        <translation>Connecté • Surveillance des nouvelles alertes</translation>
    </message>
    <message>
        <source>Cannot reach Pellicor. Check the network connection.</source>
        <translation>Pellicor est injoignable. Vérifiez la connexion réseau.</translation>
    </message>
    <message>
        <source>Sign-in failed: the email address or password was not accepted.</source>
        <translation>Échec de la connexion : l’adresse e-mail ou le mot de passe n’a pas été accepté.</translation>
    </message>
    <message>
        <source>Sign-in failed: %1</source>
        <comment>%1 is the portal&apos;s own message</comment>
        <translation>Échec de la connexion : %1</translation>
    </message>
    <message>
        <source>Sign-in was cancelled.</source>
        <translation>La connexion a été annulée.</translation>
    </message>
    <message>
        <source>Sign-in failed: Pellicor is busy. Try again in a moment.</source>
        <translation>Échec de la connexion : Pellicor est surchargé. Réessayez dans un instant.</translation>
    </message>
    <message>
        <source>Sign-in failed: Pellicor is having problems. Try again in a moment.</source>
        <translation>Échec de la connexion : Pellicor rencontre des problèmes. Réessayez dans un instant.</translation>
    </message>
    <message>
        <source>Cannot reach Pellicor - retrying every second</source>
        <translation>Pellicor est injoignable - nouvel essai chaque seconde</translation>
    </message>
    <message numerus="yes">
        <source>Cannot reach Pellicor - retrying every %n second(s)</source>
        <translation>
            <numerusform>Pellicor est injoignable - nouvel essai toutes les %n seconde</numerusform>
            <numerusform>Pellicor est injoignable - nouvel essai toutes les %n secondes</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 (last contact %2)</source>
        <comment>%1 is the connection line, %2 a time</comment>
        <translation>%1 (dernier contact %2)</translation>
    </message>
    <message>
        <source>Not connected to Pellicor</source>
        <translation>Non connecté à Pellicor</translation>
    </message>
    <message>
        <source>Pellicor refused the session</source>
        <translation>Pellicor a refusé la session</translation>
    </message>
    <message>
        <source>Pellicor refused the session - sign in again</source>
        <translation>Pellicor a refusé la session - reconnectez-vous</translation>
    </message>
    <message>
        <source>Pellicor is busy</source>
        <translation>Pellicor est surchargé</translation>
    </message>
    <message>
        <source>Pellicor is busy - retrying</source>
        <translation>Pellicor est surchargé - nouvel essai</translation>
    </message>
    <message>
        <source>Pellicor is having problems</source>
        <translation>Pellicor rencontre des problèmes</translation>
    </message>
    <message>
        <source>Pellicor is having problems - retrying</source>
        <translation>Pellicor rencontre des problèmes - nouvel essai</translation>
    </message>
    <message>
        <source>This computer has no secure storage service, so the saved session cannot be read. You can sign in now.</source>
        <translation>Cet ordinateur n’a pas de service de stockage sécurisé : la session enregistrée ne peut pas être lue. Vous pouvez vous connecter maintenant.</translation>
    </message>
    <message>
        <source>Secure storage is locked - unlock it to continue. The saved session comes back as soon as it opens; you can also sign in now.</source>
        <translation>Le stockage sécurisé est verrouillé - déverrouillez-le pour continuer. La session enregistrée revient dès qu’il s’ouvre ; vous pouvez aussi vous connecter maintenant.</translation>
    </message>
</context>
<context>
    <name>TimeFormats</name>
    <message>
        <source>Jan</source>
        <comment>January, short</comment>
        <translation>janv.</translation>
    </message>
    <message>
        <source>Feb</source>
        <comment>February, short</comment>
        <translation>févr.</translation>
    </message>
    <message>
        <source>Mar</source>
        <comment>March, short</comment>
        <translation>mars</translation>
    </message>
    <message>
        <source>Apr</source>
        <comment>April, short</comment>
        <translation>avr.</translation>
    </message>
    <message>
        <source>May</source>
        <comment>May, short</comment>
        <translation>mai</translation>
    </message>
    <message>
        <source>Jun</source>
        <comment>June, short</comment>
        <translation>juin</translation>
    </message>
    <message>
        <source>Jul</source>
        <comment>July, short</comment>
        <translation>juil.</translation>
    </message>
    <message>
        <source>Aug</source>
        <comment>August, short</comment>
        <translation>août</translation>
    </message>
    <message>
        <source>Sep</source>
        <comment>September, short</comment>
        <translation>sept.</translation>
    </message>
    <message>
        <source>Oct</source>
        <comment>October, short</comment>
        <translation>oct.</translation>
    </message>
    <message>
        <source>Nov</source>
        <comment>November, short</comment>
        <translation>nov.</translation>
    </message>
    <message>
        <source>Dec</source>
        <comment>December, short</comment>
        <translation>déc.</translation>
    </message>
    <message>
        <source>%1 at %2</source>
        <comment>%1 is a date, %2 a time of day</comment>
        <translation>%1 à %2</translation>
    </message>
    <message>
        <source>%1/%2/%3</source>
        <comment>%1 is the day, %2 the month and %3 the year, in digits</comment>
        <translation>%1/%2/%3</translation>
    </message>
    <message>
        <source>%1 %2 %3</source>
        <comment>%1 is the day, %2 the month&apos;s short name and %3 the year</comment>
        <translation>%1 %2 %3</translation>
    </message>
</context>
<context>
    <name>orvane::app::Application</name>
    <message>
        <source>Your session has expired. Please sign in again.</source>
        <translation>Votre session a expiré. Reconnectez-vous.</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Déconnexion</translation>
    </message>
    <message>
        <source>Sign out of Orvane? This computer will stop showing alerts until someone signs in again.</source>
        <translation>Se déconnecter d’Orvane ? Cet ordinateur n’affichera plus les alertes jusqu’à la prochaine connexion.</translation>
    </message>
</context>
<context>
    <name>orvane::app::CommandLine</name>
    <message>
        <source>Usage: orvane [--portal-url URL] [--language CODE] [--background] [--help] [--version]</source>
        <translation>Utilisation : orvane [--portal-url URL] [--language CODE] [--background] [--help] [--version]</translation>
    </message>
    <message>
        <source>the portal to use for this run (https; plain http only on this machine)</source>
        <translation>le portail à utiliser pour cette exécution (https ; http simple seulement sur cette machine)</translation>
    </message>
    <message>
        <source>the language of the windows (en, fr, es, de); else the administrator&apos;s, else the desktop&apos;s</source>
        <translation>la langue des fenêtres (en, fr, es, de) ; sinon celle de l’administrateur, sinon celle du bureau</translation>
    </message>
    <message>
        <source>start in the system tray (as at sign-in to the desktop)</source>
        <translation>démarrer dans la zone de notification (comme à l’ouverture de session)</translation>
    </message>
    <message>
        <source>show this text</source>
        <translation>afficher ce texte</translation>
    </message>
    <message>
        <source>show the version</source>
        <translation>afficher la version</translation>
    </message>
    <message>
        <source>--portal-url needs a URL</source>
        <translation>--portal-url demande une URL</translation>
    </message>
    <message>
        <source>--language needs a language code</source>
        <translation>--language demande un code de langue</translation>
    </message>
    <message>
        <source>--language: not a language code: %1</source>
        <translation>--language : ce n’est pas un code de langue : %1</translation>
    </message>
    <message>
        <source>unknown argument: %1</source>
        <translation>argument inconnu : %1</translation>
    </message>
</context>
<context>
    <name>orvane::app::RunningSession</name>
    <message>
        <source>User</source>
        <comment>stands in for the name of a person the portal did not give</comment>
        <translation>Utilisateur</translation>
    </message>
</context>
<context>
    <name>orvane::app::SingleInstance</name>
    <message>
        <source>Orvane is already running for you, but its window could not be shown (%1). Open it from its icon in the notification area, or sign out and in again.</source>
        <comment>%1 is the system&apos;s reason</comment>
        <translation>Orvane est déjà ouvert pour vous, mais sa fenêtre n’a pas pu s’afficher (%1). Ouvrez-la depuis son icône dans la zone de notification, ou fermez puis rouvrez votre session.</translation>
    </message>
    <message>
        <source>Orvane cannot tell whether it is already running for you (%1). This start runs on its own, so it may be a second copy.</source>
        <comment>%1 is the system&apos;s reason</comment>
        <translation>Orvane ne peut pas savoir s’il est déjà ouvert pour vous (%1). Ce démarrage fonctionne seul : il peut s’agir d’une deuxième copie.</translation>
    </message>
</context>
<context>
    <name>orvane::ui::Dashboard</name>
    <message>
        <source>Monitoring for new alerts...</source>
        <translation>Surveillance des nouvelles alertes...</translation>
    </message>
    <message>
        <source>Hello, %1</source>
        <comment>%1 is the name of the person signed in</comment>
        <translation>Bonjour, %1</translation>
    </message>
    <message>
        <source>Dashboard</source>
        <translation>Tableau de bord</translation>
    </message>
    <message>
        <source>Alerts</source>
        <translation>Alertes</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Paramètres</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Déconnexion</translation>
    </message>
    <message>
        <source>Logout is not connected yet.</source>
        <translation>La déconnexion n’est pas encore disponible.</translation>
    </message>
    <message>
        <source>Monitoring for alerts</source>
        <translation>Surveillance des alertes</translation>
    </message>
    <message>
        <source>Activate Lockdown</source>
        <translation>Déclencher le confinement</translation>
    </message>
    <message>
        <source>System overview and emergency notifications</source>
        <translation>Vue d’ensemble et alertes d’urgence</translation>
    </message>
    <message>
        <source>SYSTEM STATUS</source>
        <translation>ÉTAT DU SYSTÈME</translation>
    </message>
    <message>
        <source>System status</source>
        <translation>État du système</translation>
    </message>
    <message>
        <source>Emergency Controls</source>
        <translation>Commandes d’urgence</translation>
    </message>
    <message>
        <source>Create a critical lockdown alert</source>
        <translation>Créer une alerte critique de confinement</translation>
    </message>
    <message>
        <source>Recent Alerts</source>
        <translation>Alertes récentes</translation>
    </message>
    <message>
        <source>Welcome to Orvane</source>
        <translation>Bienvenue dans Orvane</translation>
    </message>
    <message>
        <source>You are signed in as %1</source>
        <comment>%1 is the name of the person signed in</comment>
        <translation>Vous êtes connecté en tant que %1</translation>
    </message>
    <message>
        <source>The app is monitoring for new alerts.</source>
        <translation>L’application surveille les nouvelles alertes.</translation>
    </message>
    <message>
        <source>Orvane settings</source>
        <translation>Paramètres d’Orvane</translation>
    </message>
    <message>
        <source>Closing the window hides the app in the system tray.</source>
        <translation>Fermer la fenêtre place l’application dans la zone de notification.</translation>
    </message>
    <message>
        <source>Alert polling currently runs every 10 seconds.</source>
        <translation>Les alertes sont vérifiées toutes les 10 secondes.</translation>
    </message>
    <message>
        <source>Start Orvane when I sign in to this computer</source>
        <translation>Démarrer Orvane quand je me connecte à cet ordinateur</translation>
    </message>
    <message>
        <source>Start Orvane when I sign in to this computer (set by your administrator)</source>
        <translation>Démarrer Orvane quand je me connecte à cet ordinateur (réglé par votre administrateur)</translation>
    </message>
    <message>
        <source>No recent alerts</source>
        <translation>Aucune alerte récente</translation>
    </message>
    <message>
        <source>New notifications will appear here.</source>
        <translation>Les nouvelles alertes s’afficheront ici.</translation>
    </message>
    <message>
        <source>Details: %1</source>
        <comment>%1 is the transport&apos;s or the portal&apos;s own text</comment>
        <translation>Détails : %1</translation>
    </message>
    <message>
        <source>Error</source>
        <comment>the title of a message box</comment>
        <translation>Erreur</translation>
    </message>
    <message>
        <source>Lockdown activation is not configured</source>
        <translation>Le déclenchement du confinement n’est pas configuré</translation>
    </message>
    <message>
        <source>Select the reason for lockdown:</source>
        <translation>Choisissez le motif du confinement :</translation>
    </message>
    <message>
        <source>Intruder</source>
        <translation>Intrus</translation>
    </message>
    <message>
        <source>Student</source>
        <translation>Élève</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuer</translation>
    </message>
    <message>
        <source>Reason Required</source>
        <translation>Motif requis</translation>
    </message>
    <message>
        <source>Please select Intruder or Student.</source>
        <translation>Choisissez Intrus ou Élève.</translation>
    </message>
    <message>
        <source>Confirm Critical Alert</source>
        <translation>Confirmer l’alerte critique</translation>
    </message>
    <message>
        <source>Create a CRITICAL lockdown alert for: %1?

This may trigger your site&apos;s lockdown process.</source>
        <comment>%1 is the reason for lockdown</comment>
        <translation>Créer une alerte CRITIQUE de confinement pour : %1 ?

Cela peut déclencher la procédure de confinement de votre site.</translation>
    </message>
    <message>
        <source>Alert Created</source>
        <translation>Alerte créée</translation>
    </message>
    <message>
        <source>The critical lockdown alert was created successfully.</source>
        <translation>L’alerte critique de confinement a bien été créée.</translation>
    </message>
    <message>
        <source>This desktop has no system tray. Closing the window minimizes Orvane, which keeps running and watching for alerts; start Orvane again to bring it back.</source>
        <translation>Ce bureau n’a pas de zone de notification. Fermer la fenêtre réduit Orvane, qui reste ouvert et continue de surveiller les alertes ; lancez Orvane à nouveau pour le retrouver.</translation>
    </message>
</context>
<context>
    <name>orvane::ui::LoginWindow</name>
    <message>
        <source>Orvane - Login</source>
        <translation>Orvane - Connexion</translation>
    </message>
    <message>
        <source>Welcome to Orvane</source>
        <translation>Bienvenue dans Orvane</translation>
    </message>
    <message>
        <source>Sign in to Pellicor</source>
        <translation>Connectez-vous à Pellicor</translation>
    </message>
    <message>
        <source>Email address</source>
        <translation>Adresse e-mail</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Mot de passe</translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation>Se connecter</translation>
    </message>
    <message>
        <source>Please enter your email and password.</source>
        <translation>Saisissez votre adresse e-mail et votre mot de passe.</translation>
    </message>
    <message>
        <source>Signing in...</source>
        <translation>Connexion en cours...</translation>
    </message>
</context>
<context>
    <name>orvane::ui::TakeoverWindow</name>
    <message>
        <source>Orvane - CRITICAL alert</source>
        <translation>Orvane - Alerte CRITIQUE</translation>
    </message>
    <message>
        <source>Critical alerts</source>
        <translation>Alertes critiques</translation>
    </message>
    <message>
        <source>Acknowledge</source>
        <translation>Accuser réception</translation>
    </message>
    <message>
        <source>Earlier alerts follow in the list.</source>
        <translation>Les alertes précédentes suivent dans la liste.</translation>
    </message>
    <message numerus="yes">
        <source>%n critical alert(s)</source>
        <translation>
            <numerusform>%n alerte critique</numerusform>
            <numerusform>%n alertes critiques</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>orvane::ui::TrayIcon</name>
    <message>
        <source>Open Orvane</source>
        <translation>Ouvrir Orvane</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>Orvane - CRITICAL alert</source>
        <translation>Orvane - Alerte CRITIQUE</translation>
    </message>
</context>
</TS>
