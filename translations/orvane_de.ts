<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>AlertTexts</name>
    <message>
        <source>time unknown</source>
        <translation>Zeit unbekannt</translation>
    </message>
    <message>
        <source>Not provided</source>
        <comment>a field the portal left empty</comment>
        <translation>Nicht angegeben</translation>
    </message>
    <message>
        <source>Alert</source>
        <comment>the severity word of an alert that has none</comment>
        <translation>Alarm</translation>
    </message>
    <message>
        <source>Site: %1</source>
        <comment>%1 is the site&apos;s name</comment>
        <translation>Standort: %1</translation>
    </message>
</context>
<context>
    <name>Lockdown</name>
    <message>
        <source>Unable to create lockdown alert</source>
        <translation>Der Abriegelungsalarm konnte nicht ausgelöst werden</translation>
    </message>
</context>
<context>
    <name>Notifications</name>
    <message>
        <source>Sent: %1</source>
        <comment>%1 is when the alert was sent</comment>
        <translation>Gesendet: %1</translation>
    </message>
    <message>
        <source>Open Orvane to see every alert.</source>
        <translation>Öffnen Sie Orvane, um alle Alarme zu sehen.</translation>
    </message>
    <message numerus="yes">
        <source>%n more new alert(s)</source>
        <translation>
            <numerusform>%n weiterer neuer Alarm</numerusform>
            <numerusform>%n weitere neue Alarme</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>StatusWords</name>
    <message>
        <source>Connected to Pellicor</source>
        <translation>Mit Pellicor verbunden</translation>
    </message>
    <message>
        <source>Connected • Monitoring for new alerts</source>
        <translation>Verbunden • Neue Alarme werden überwacht</translation>
    </message>
    <message>
        <source>Cannot reach Pellicor. Check the network connection.</source>
        <translation>Pellicor ist nicht erreichbar. Prüfen Sie die Netzwerkverbindung.</translation>
    </message>
    <message>
        <source>Sign-in failed: the email address or password was not accepted.</source>
        <translation>Anmeldung fehlgeschlagen: E-Mail-Adresse oder Passwort wurde nicht akzeptiert.</translation>
    </message>
    <message>
        <source>Sign-in failed: %1</source>
        <comment>%1 is the portal&apos;s own message</comment>
        <translation>Anmeldung fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>Sign-in was cancelled.</source>
        <translation>Die Anmeldung wurde abgebrochen.</translation>
    </message>
    <message>
        <source>Sign-in failed: Pellicor is busy. Try again in a moment.</source>
        <translation>Anmeldung fehlgeschlagen: Pellicor ist ausgelastet. Versuchen Sie es gleich noch einmal.</translation>
    </message>
    <message>
        <source>Sign-in failed: Pellicor is having problems. Try again in a moment.</source>
        <translation>Anmeldung fehlgeschlagen: Pellicor hat Probleme. Versuchen Sie es gleich noch einmal.</translation>
    </message>
    <message>
        <source>Cannot reach Pellicor - retrying every second</source>
        <translation>Pellicor ist nicht erreichbar - neuer Versuch jede Sekunde</translation>
    </message>
    <message numerus="yes">
        <source>Cannot reach Pellicor - retrying every %n second(s)</source>
        <translation>
            <numerusform>Pellicor ist nicht erreichbar - neuer Versuch alle %n Sekunde</numerusform>
            <numerusform>Pellicor ist nicht erreichbar - neuer Versuch alle %n Sekunden</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 (last contact %2)</source>
        <comment>%1 is the connection line, %2 a time</comment>
        <translation>%1 (letzter Kontakt %2)</translation>
    </message>
    <message>
        <source>Not connected to Pellicor</source>
        <translation>Nicht mit Pellicor verbunden</translation>
    </message>
    <message>
        <source>Pellicor refused the session</source>
        <translation>Pellicor hat die Sitzung abgelehnt</translation>
    </message>
    <message>
        <source>Pellicor refused the session - sign in again</source>
        <translation>Pellicor hat die Sitzung abgelehnt - melden Sie sich erneut an</translation>
    </message>
    <message>
        <source>Pellicor is busy</source>
        <translation>Pellicor ist ausgelastet</translation>
    </message>
    <message>
        <source>Pellicor is busy - retrying</source>
        <translation>Pellicor ist ausgelastet - neuer Versuch</translation>
    </message>
    <message>
        <source>Pellicor is having problems</source>
        <translation>Pellicor hat Probleme</translation>
    </message>
    <message>
        <source>Pellicor is having problems - retrying</source>
        <translation>Pellicor hat Probleme - neuer Versuch</translation>
    </message>
    <message>
        <source>This computer has no secure storage service, so the saved session cannot be read. You can sign in now.</source>
        <translation>Dieser Computer hat keinen sicheren Speicher, daher kann die gespeicherte Sitzung nicht gelesen werden. Sie können sich jetzt anmelden.</translation>
    </message>
    <message>
        <source>Secure storage is locked - unlock it to continue. The saved session comes back as soon as it opens; you can also sign in now.</source>
        <translation>Der sichere Speicher ist gesperrt - entsperren Sie ihn, um fortzufahren. Die gespeicherte Sitzung kehrt zurück, sobald er offen ist; Sie können sich auch jetzt anmelden.</translation>
    </message>
</context>
<context>
    <name>TimeFormats</name>
    <message>
        <source>Jan</source>
        <comment>January, short</comment>
        <translation>Jan.</translation>
    </message>
    <message>
        <source>Feb</source>
        <comment>February, short</comment>
        <translation>Feb.</translation>
    </message>
    <message>
        <source>Mar</source>
        <comment>March, short</comment>
        <translation>März</translation>
    </message>
    <message>
        <source>Apr</source>
        <comment>April, short</comment>
        <translation>Apr.</translation>
    </message>
    <message>
        <source>May</source>
        <comment>May, short</comment>
        <translation>Mai</translation>
    </message>
    <message>
        <source>Jun</source>
        <comment>June, short</comment>
        <translation>Juni</translation>
    </message>
    <message>
        <source>Jul</source>
        <comment>July, short</comment>
        <translation>Juli</translation>
    </message>
    <message>
        <source>Aug</source>
        <comment>August, short</comment>
        <translation>Aug.</translation>
    </message>
    <message>
        <source>Sep</source>
        <comment>September, short</comment>
        <translation>Sept.</translation>
    </message>
    <message>
        <source>Oct</source>
        <comment>October, short</comment>
        <translation>Okt.</translation>
    </message>
    <message>
        <source>Nov</source>
        <comment>November, short</comment>
        <translation>Nov.</translation>
    </message>
    <message>
        <source>Dec</source>
        <comment>December, short</comment>
        <translation>Dez.</translation>
    </message>
    <message>
        <source>%1 at %2</source>
        <comment>%1 is a date, %2 a time of day</comment>
        <translation>%1 um %2</translation>
    </message>
    <message>
        <source>%1/%2/%3</source>
        <comment>%1 is the day, %2 the month and %3 the year, in digits</comment>
        <translation>%1.%2.%3</translation>
    </message>
    <message>
        <source>%1 %2 %3</source>
        <comment>%1 is the day, %2 the month&apos;s short name and %3 the year</comment>
        <translation>%1. %2 %3</translation>
    </message>
</context>
<context>
    <name>orvane::app::Application</name>
    <message>
        <source>Your session has expired. Please sign in again.</source>
        <translation>Ihre Sitzung ist abgelaufen. Bitte melden Sie sich erneut an.</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Abmelden</translation>
    </message>
    <message>
        <source>Sign out of Orvane? This computer will stop showing alerts until someone signs in again.</source>
        <translation>Von Orvane abmelden? Dieser Computer zeigt keine Alarme mehr an, bis sich wieder jemand anmeldet.</translation>
    </message>
</context>
<context>
    <name>orvane::app::CommandLine</name>
    <message>
        <source>Usage: orvane [--portal-url URL] [--language CODE] [--background] [--help] [--version]</source>
        <translation>Aufruf: orvane [--portal-url URL] [--language CODE] [--background] [--help] [--version]</translation>
    </message>
    <message>
        <source>the portal to use for this run (https; plain http only on this machine)</source>
        <translation>das Portal für diesen Start (https; unverschlüsseltes http nur auf diesem Rechner)</translation>
    </message>
    <message>
        <source>the language of the windows (en, fr, es, de); else the administrator&apos;s, else the desktop&apos;s</source>
        <translation>die Sprache der Fenster (en, fr, es, de); sonst die des Administrators, sonst die des Desktops</translation>
    </message>
    <message>
        <source>start in the system tray (as at sign-in to the desktop)</source>
        <translation>im Infobereich starten (wie bei der Anmeldung am Desktop)</translation>
    </message>
    <message>
        <source>show this text</source>
        <translation>diesen Text anzeigen</translation>
    </message>
    <message>
        <source>show the version</source>
        <translation>die Version anzeigen</translation>
    </message>
    <message>
        <source>--portal-url needs a URL</source>
        <translation>--portal-url braucht eine URL</translation>
    </message>
    <message>
        <source>--language needs a language code</source>
        <translation>--language braucht einen Sprachcode</translation>
    </message>
    <message>
        <source>--language: not a language code: %1</source>
        <translation>--language: kein Sprachcode: %1</translation>
    </message>
    <message>
        <source>unknown argument: %1</source>
        <translation>unbekanntes Argument: %1</translation>
    </message>
</context>
<context>
    <name>orvane::app::RunningSession</name>
    <message>
        <source>User</source>
        <comment>stands in for the name of a person the portal did not give</comment>
        <translation>Benutzer</translation>
    </message>
</context>
<context>
    <name>orvane::app::SingleInstance</name>
    <message>
        <source>Orvane is already running for you, but its window could not be shown (%1). Open it from its icon in the notification area, or sign out and in again.</source>
        <comment>%1 is the system&apos;s reason</comment>
        <translation>Orvane läuft bereits für Sie, aber sein Fenster konnte nicht angezeigt werden (%1). Öffnen Sie es über sein Symbol im Infobereich, oder melden Sie sich ab und wieder an.</translation>
    </message>
    <message>
        <source>Orvane cannot tell whether it is already running for you (%1). This start runs on its own, so it may be a second copy.</source>
        <comment>%1 is the system&apos;s reason</comment>
        <translation>Orvane kann nicht feststellen, ob es bereits für Sie läuft (%1). Dieser Start läuft für sich, es kann also eine zweite Kopie sein.</translation>
    </message>
</context>
<context>
    <name>orvane::ui::Dashboard</name>
    <message>
        <source>Monitoring for new alerts...</source>
        <translation>Neue Alarme werden überwacht...</translation>
    </message>
    <message>
        <source>Hello, %1</source>
        <comment>%1 is the name of the person signed in</comment>
        <translation>Hallo, %1</translation>
    </message>
    <message>
        <source>Dashboard</source>
        <translation>Übersicht</translation>
    </message>
    <message>
        <source>Alerts</source>
        <translation>Alarme</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Abmelden</translation>
    </message>
    <message>
        <source>Logout is not connected yet.</source>
        <translation>Abmelden ist noch nicht verfügbar.</translation>
    </message>
    <message>
        <source>Monitoring for alerts</source>
        <translation>Alarme werden überwacht</translation>
    </message>
    <message>
        <source>Activate Lockdown</source>
        <translation>Abriegelung auslösen</translation>
    </message>
    <message>
        <source>System overview and emergency notifications</source>
        <translation>Systemübersicht und Notfallmeldungen</translation>
    </message>
    <message>
        <source>SYSTEM STATUS</source>
        <translation>SYSTEMSTATUS</translation>
    </message>
    <message>
        <source>System status</source>
        <translation>Systemstatus</translation>
    </message>
    <message>
        <source>Emergency Controls</source>
        <translation>Notfallsteuerung</translation>
    </message>
    <message>
        <source>Create a critical lockdown alert</source>
        <translation>Einen kritischen Abriegelungsalarm auslösen</translation>
    </message>
    <message>
        <source>Recent Alerts</source>
        <translation>Neueste Alarme</translation>
    </message>
    <message>
        <source>Welcome to Orvane</source>
        <translation>Willkommen bei Orvane</translation>
    </message>
    <message>
        <source>You are signed in as %1</source>
        <comment>%1 is the name of the person signed in</comment>
        <translation>Sie sind angemeldet als %1</translation>
    </message>
    <message>
        <source>The app is monitoring for new alerts.</source>
        <translation>Die App überwacht neue Alarme.</translation>
    </message>
    <message>
        <source>Orvane settings</source>
        <translation>Orvane-Einstellungen</translation>
    </message>
    <message>
        <source>Closing the window hides the app in the system tray.</source>
        <translation>Beim Schließen des Fensters läuft die App im Infobereich weiter.</translation>
    </message>
    <message>
        <source>Alert polling currently runs every 10 seconds.</source>
        <translation>Alarme werden alle 10 Sekunden abgefragt.</translation>
    </message>
    <message>
        <source>Start Orvane when I sign in to this computer</source>
        <translation>Orvane starten, wenn ich mich an diesem Computer anmelde</translation>
    </message>
    <message>
        <source>Start Orvane when I sign in to this computer (set by your administrator)</source>
        <translation>Orvane starten, wenn ich mich an diesem Computer anmelde (vom Administrator festgelegt)</translation>
    </message>
    <message>
        <source>No recent alerts</source>
        <translation>Keine neuen Alarme</translation>
    </message>
    <message>
        <source>New notifications will appear here.</source>
        <translation>Neue Alarme erscheinen hier.</translation>
    </message>
    <message>
        <source>Details: %1</source>
        <comment>%1 is the transport&apos;s or the portal&apos;s own text</comment>
        <translation>Details: %1</translation>
    </message>
    <message>
        <source>Error</source>
        <comment>the title of a message box</comment>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Lockdown activation is not configured</source>
        <translation>Das Auslösen der Abriegelung ist nicht eingerichtet</translation>
    </message>
    <message>
        <source>Select the reason for lockdown:</source>
        <translation>Wählen Sie den Grund für die Abriegelung:</translation>
    </message>
    <message>
        <source>Intruder</source>
        <translation>Eindringling</translation>
    </message>
    <message>
        <source>Student</source>
        <translation>Schüler</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Weiter</translation>
    </message>
    <message>
        <source>Reason Required</source>
        <translation>Grund erforderlich</translation>
    </message>
    <message>
        <source>Please select Intruder or Student.</source>
        <translation>Wählen Sie Eindringling oder Schüler.</translation>
    </message>
    <message>
        <source>Confirm Critical Alert</source>
        <translation>Kritischen Alarm bestätigen</translation>
    </message>
    <message>
        <source>Create a CRITICAL lockdown alert for: %1?

This may trigger your site&apos;s lockdown process.</source>
        <comment>%1 is the reason for lockdown</comment>
        <translation>Einen KRITISCHEN Abriegelungsalarm auslösen für: %1?

Dadurch kann die Abriegelung an Ihrem Standort beginnen.</translation>
    </message>
    <message>
        <source>Alert Created</source>
        <translation>Alarm ausgelöst</translation>
    </message>
    <message>
        <source>The critical lockdown alert was created successfully.</source>
        <translation>Der kritische Abriegelungsalarm wurde ausgelöst.</translation>
    </message>
    <message>
        <source>This desktop has no system tray. Closing the window minimizes Orvane, which keeps running and watching for alerts; start Orvane again to bring it back.</source>
        <translation>Dieser Desktop hat keinen Infobereich. Beim Schließen wird Orvane minimiert und überwacht weiter Alarme; starten Sie Orvane erneut, um es wieder anzuzeigen.</translation>
    </message>
</context>
<context>
    <name>orvane::ui::LoginWindow</name>
    <message>
        <source>Orvane - Login</source>
        <translation>Orvane - Anmeldung</translation>
    </message>
    <message>
        <source>Welcome to Orvane</source>
        <translation>Willkommen bei Orvane</translation>
    </message>
    <message>
        <source>Sign in to Pellicor</source>
        <translation>Bei Pellicor anmelden</translation>
    </message>
    <message>
        <source>Email address</source>
        <translation>E-Mail-Adresse</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation>Anmelden</translation>
    </message>
    <message>
        <source>Please enter your email and password.</source>
        <translation>Geben Sie Ihre E-Mail-Adresse und Ihr Passwort ein.</translation>
    </message>
    <message>
        <source>Signing in...</source>
        <translation>Anmeldung läuft...</translation>
    </message>
</context>
<context>
    <name>orvane::ui::TakeoverWindow</name>
    <message>
        <source>Orvane - CRITICAL alert</source>
        <translation>Orvane - KRITISCHER Alarm</translation>
    </message>
    <message>
        <source>Critical alerts</source>
        <translation>Kritische Alarme</translation>
    </message>
    <message>
        <source>Acknowledge</source>
        <translation>Quittieren</translation>
    </message>
    <message>
        <source>Earlier alerts follow in the list.</source>
        <translation>Frühere Alarme folgen in der Liste.</translation>
    </message>
    <message numerus="yes">
        <source>%n critical alert(s)</source>
        <translation>
            <numerusform>%n kritischer Alarm</numerusform>
            <numerusform>%n kritische Alarme</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>orvane::ui::TrayIcon</name>
    <message>
        <source>Open Orvane</source>
        <translation>Orvane öffnen</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Orvane - CRITICAL alert</source>
        <translation>Orvane - KRITISCHER Alarm</translation>
    </message>
</context>
</TS>
