<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES" sourcelanguage="en">
<context>
    <name>AlertTexts</name>
    <message>
        <source>time unknown</source>
        <translation>hora desconocida</translation>
    </message>
    <message>
        <source>Not provided</source>
        <comment>a field the portal left empty</comment>
        <translation>No indicado</translation>
    </message>
    <message>
        <source>Alert</source>
        <comment>the severity word of an alert that has none</comment>
        <translation>Alerta</translation>
    </message>
    <message>
        <source>Site: %1</source>
        <comment>%1 is the site&apos;s name</comment>
        <translation>Centro: %1</translation>
    </message>
</context>
<context>
    <name>Lockdown</name>
    <message>
        <source>Unable to create lockdown alert</source>
        <translation>No se pudo crear la alerta de confinamiento</translation>
    </message>
</context>
<context>
    <name>Notifications</name>
    <message>
        <source>Sent: %1</source>
        <comment>%1 is when the alert was sent</comment>
        <translation>Enviada: %1</translation>
    </message>
    <message>
        <source>Open Orvane to see every alert.</source>
        <translation>Abra Orvane para ver todas las alertas.</translation>
    </message>
    <message numerus="yes">
        <source>%n more new alert(s)</source>
        <translation>
            <numerusform>%n alerta nueva más</numerusform>
            <numerusform>%n alertas nuevas más</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>StatusWords</name>
    <message>
        <source>Connected to Pellicor</source>
        <translation>Conectado a Pellicor</translation>
    </message>
    <message>
        <source>Connected • Monitoring for new alerts</source>
        <translation>Conectado • Vigilando nuevas alertas</translation>
    </message>
    <message>
        <source>Cannot reach Pellicor. Check the network connection.</source>
        <translation>No se puede conectar con Pellicor. Compruebe la conexión de red.</translation>
    </message>
    <message>
        <source>Sign-in failed: the email address or password was not accepted.</source>
        <translation>Error al iniciar sesión: no se aceptó el correo electrónico o la contraseña.</translation>
    </message>
    <message>
        <source>Sign-in failed: %1</source>
        <comment>%1 is the portal&apos;s own message</comment>
        <translation>Error al iniciar sesión: %1</translation>
    </message>
    <message>
        <source>Sign-in was cancelled.</source>
        <translation>Se canceló el inicio de sesión.</translation>
    </message>
    <message>
        <source>Sign-in failed: Pellicor is busy. Try again in a moment.</source>
        <translation>Error al iniciar sesión: Pellicor está ocupado. Inténtelo de nuevo en un momento.</translation>
    </message>
    <message>
        <source>Sign-in failed: Pellicor is having problems. Try again in a moment.</source>
        <translation>Error al iniciar sesión: Pellicor tiene problemas. Inténtelo de nuevo en un momento.</translation>
    </message>
    <message>
        <source>Cannot reach Pellicor - retrying every second</source>
        <translation>No se puede conectar con Pellicor - reintentando cada segundo</translation>
    </message>
    <message numerus="yes">
        <source>Cannot reach Pellicor - retrying every %n second(s)</source>
        <translation>
            <numerusform>No se puede conectar con Pellicor - reintentando cada %n segundo</numerusform>
            <numerusform>No se puede conectar con Pellicor - reintentando cada %n segundos</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 (last contact %2)</source>
        <comment>%1 is the connection line, %2 a time</comment>
        <translation>%1 (último contacto %2)</translation>
    </message>
    <message>
        <source>Not connected to Pellicor</source>
        <translation>Sin conexión con Pellicor</translation>
    </message>
    <message>
        <source>Pellicor refused the session</source>
        <translation>Pellicor rechazó la sesión</translation>
    </message>
    <message>
        <source>Pellicor refused the session - sign in again</source>
        <translation>Pellicor rechazó la sesión - inicie sesión de nuevo</translation>
    </message>
    <message>
        <source>Pellicor is busy</source>
        <translation>Pellicor está ocupado</translation>
    </message>
    <message>
        <source>Pellicor is busy - retrying</source>
        <translation>Pellicor está ocupado - reintentando</translation>
    </message>
    <message>
        <source>Pellicor is having problems</source>
        <translation>Pellicor tiene problemas</translation>
    </message>
    <message>
        <source>Pellicor is having problems - retrying</source>
        <translation>Pellicor tiene problemas - reintentando</translation>
    </message>
    <message>
        <source>This computer has no secure storage service, so the saved session cannot be read. You can sign in now.</source>
        <translation>Este ordenador no tiene servicio de almacenamiento seguro, así que no se puede leer la sesión guardada. Puede iniciar sesión ahora.</translation>
    </message>
    <message>
        <source>Secure storage is locked - unlock it to continue. The saved session comes back as soon as it opens; you can also sign in now.</source>
        <translation>El almacenamiento seguro está bloqueado - desbloquéelo para continuar. La sesión guardada vuelve en cuanto se abra; también puede iniciar sesión ahora.</translation>
    </message>
</context>
<context>
    <name>TimeFormats</name>
    <message>
        <source>Jan</source>
        <comment>January, short</comment>
        <translation>ene</translation>
    </message>
    <message>
        <source>Feb</source>
        <comment>February, short</comment>
        <translation>feb</translation>
    </message>
    <message>
        <source>Mar</source>
        <comment>March, short</comment>
        <translation>mar</translation>
    </message>
    <message>
        <source>Apr</source>
        <comment>April, short</comment>
        <translation>abr</translation>
    </message>
    <message>
        <source>May</source>
        <comment>May, short</comment>
        <translation>may</translation>
    </message>
    <message>
        <source>Jun</source>
        <comment>June, short</comment>
        <translation>jun</translation>
    </message>
    <message>
        <source>Jul</source>
        <comment>July, short</comment>
        <translation>jul</translation>
    </message>
    <message>
        <source>Aug</source>
        <comment>August, short</comment>
        <translation>ago</translation>
    </message>
    <message>
        <source>Sep</source>
        <comment>September, short</comment>
        <translation>sept</translation>
    </message>
    <message>
        <source>Oct</source>
        <comment>October, short</comment>
        <translation>oct</translation>
    </message>
    <message>
        <source>Nov</source>
        <comment>November, short</comment>
        <translation>nov</translation>
    </message>
    <message>
        <source>Dec</source>
        <comment>December, short</comment>
        <translation>dic</translation>
    </message>
    <message>
        <source>%1 at %2</source>
        <comment>%1 is a date, %2 a time of day</comment>
        <translation>%1 a las %2</translation>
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
        <translation>Su sesión ha caducado. Inicie sesión de nuevo.</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Cerrar sesión</translation>
    </message>
    <message>
        <source>Sign out of Orvane? This computer will stop showing alerts until someone signs in again.</source>
        <translation>¿Cerrar sesión en Orvane? Este ordenador dejará de mostrar alertas hasta que alguien inicie sesión de nuevo.</translation>
    </message>
</context>
<context>
    <name>orvane::app::CommandLine</name>
    <message>
        <source>Usage: orvane [--portal-url URL] [--language CODE] [--background] [--help] [--version]</source>
        <translation>Uso: orvane [--portal-url URL] [--language CODE] [--background] [--help] [--version]</translation>
    </message>
    <message>
        <source>the portal to use for this run (https; plain http only on this machine)</source>
        <translation>el portal que se usa en esta ejecución (https; http sin cifrar solo en este equipo)</translation>
    </message>
    <message>
        <source>the language of the windows (en, fr, es, de); else the administrator&apos;s, else the desktop&apos;s</source>
        <translation>el idioma de las ventanas (en, fr, es, de); si no, el del administrador; si no, el del escritorio</translation>
    </message>
    <message>
        <source>start in the system tray (as at sign-in to the desktop)</source>
        <translation>iniciar en la bandeja del sistema (como al iniciar sesión en el escritorio)</translation>
    </message>
    <message>
        <source>show this text</source>
        <translation>mostrar este texto</translation>
    </message>
    <message>
        <source>show the version</source>
        <translation>mostrar la versión</translation>
    </message>
    <message>
        <source>--portal-url needs a URL</source>
        <translation>--portal-url necesita una URL</translation>
    </message>
    <message>
        <source>--language needs a language code</source>
        <translation>--language necesita un código de idioma</translation>
    </message>
    <message>
        <source>--language: not a language code: %1</source>
        <translation>--language: no es un código de idioma: %1</translation>
    </message>
    <message>
        <source>unknown argument: %1</source>
        <translation>argumento desconocido: %1</translation>
    </message>
</context>
<context>
    <name>orvane::app::RunningSession</name>
    <message>
        <source>User</source>
        <comment>stands in for the name of a person the portal did not give</comment>
        <translation>Usuario</translation>
    </message>
</context>
<context>
    <name>orvane::app::SingleInstance</name>
    <message>
        <source>Orvane is already running for you, but its window could not be shown (%1). Open it from its icon in the notification area, or sign out and in again.</source>
        <comment>%1 is the system&apos;s reason</comment>
        <translation>Orvane ya está abierto para usted, pero no se pudo mostrar su ventana (%1). Ábrala desde su icono en la bandeja del sistema, o cierre sesión y vuelva a entrar.</translation>
    </message>
    <message>
        <source>Orvane cannot tell whether it is already running for you (%1). This start runs on its own, so it may be a second copy.</source>
        <comment>%1 is the system&apos;s reason</comment>
        <translation>Orvane no puede saber si ya está abierto para usted (%1). Este inicio funciona por su cuenta, así que puede ser una segunda copia.</translation>
    </message>
</context>
<context>
    <name>orvane::ui::Dashboard</name>
    <message>
        <source>Monitoring for new alerts...</source>
        <translation>Vigilando nuevas alertas...</translation>
    </message>
    <message>
        <source>Hello, %1</source>
        <comment>%1 is the name of the person signed in</comment>
        <translation>Hola, %1</translation>
    </message>
    <message>
        <source>Dashboard</source>
        <translation>Panel</translation>
    </message>
    <message>
        <source>Alerts</source>
        <translation>Alertas</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Ajustes</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Cerrar sesión</translation>
    </message>
    <message>
        <source>Logout is not connected yet.</source>
        <translation>Cerrar sesión aún no está disponible.</translation>
    </message>
    <message>
        <source>Monitoring for alerts</source>
        <translation>Vigilando alertas</translation>
    </message>
    <message>
        <source>Activate Lockdown</source>
        <translation>Activar confinamiento</translation>
    </message>
    <message>
        <source>System overview and emergency notifications</source>
        <translation>Resumen del sistema y avisos de emergencia</translation>
    </message>
    <message>
        <source>SYSTEM STATUS</source>
        <translation>ESTADO DEL SISTEMA</translation>
    </message>
    <message>
        <source>System status</source>
        <translation>Estado del sistema</translation>
    </message>
    <message>
        <source>Emergency Controls</source>
        <translation>Controles de emergencia</translation>
    </message>
    <message>
        <source>Create a critical lockdown alert</source>
        <translation>Crear una alerta crítica de confinamiento</translation>
    </message>
    <message>
        <source>Recent Alerts</source>
        <translation>Alertas recientes</translation>
    </message>
    <message>
        <source>Welcome to Orvane</source>
        <translation>Bienvenido a Orvane</translation>
    </message>
    <message>
        <source>You are signed in as %1</source>
        <comment>%1 is the name of the person signed in</comment>
        <translation>Ha iniciado sesión como %1</translation>
    </message>
    <message>
        <source>The app is monitoring for new alerts.</source>
        <translation>La aplicación está vigilando nuevas alertas.</translation>
    </message>
    <message>
        <source>Orvane settings</source>
        <translation>Ajustes de Orvane</translation>
    </message>
    <message>
        <source>Closing the window hides the app in the system tray.</source>
        <translation>Al cerrar la ventana, la aplicación sigue en la bandeja del sistema.</translation>
    </message>
    <message>
        <source>Alert polling currently runs every 10 seconds.</source>
        <translation>Las alertas se comprueban cada 10 segundos.</translation>
    </message>
    <message>
        <source>Start Orvane when I sign in to this computer</source>
        <translation>Iniciar Orvane al iniciar sesión en este ordenador</translation>
    </message>
    <message>
        <source>Start Orvane when I sign in to this computer (set by your administrator)</source>
        <translation>Iniciar Orvane al iniciar sesión en este ordenador (lo fija su administrador)</translation>
    </message>
    <message>
        <source>No recent alerts</source>
        <translation>No hay alertas recientes</translation>
    </message>
    <message>
        <source>New notifications will appear here.</source>
        <translation>Las nuevas alertas aparecerán aquí.</translation>
    </message>
    <message>
        <source>Details: %1</source>
        <comment>%1 is the transport&apos;s or the portal&apos;s own text</comment>
        <translation>Detalles: %1</translation>
    </message>
    <message>
        <source>Error</source>
        <comment>the title of a message box</comment>
        <translation>Error</translation>
    </message>
    <message>
        <source>Lockdown activation is not configured</source>
        <translation>La activación del confinamiento no está configurada</translation>
    </message>
    <message>
        <source>Select the reason for lockdown:</source>
        <translation>Elija el motivo del confinamiento:</translation>
    </message>
    <message>
        <source>Intruder</source>
        <translation>Intruso</translation>
    </message>
    <message>
        <source>Student</source>
        <translation>Alumno</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuar</translation>
    </message>
    <message>
        <source>Reason Required</source>
        <translation>Motivo obligatorio</translation>
    </message>
    <message>
        <source>Please select Intruder or Student.</source>
        <translation>Elija Intruso o Alumno.</translation>
    </message>
    <message>
        <source>Confirm Critical Alert</source>
        <translation>Confirmar alerta crítica</translation>
    </message>
    <message>
        <source>Create a CRITICAL lockdown alert for: %1?

This may trigger your site&apos;s lockdown process.</source>
        <comment>%1 is the reason for lockdown</comment>
        <translation>¿Crear una alerta CRÍTICA de confinamiento por: %1?

Esto puede poner en marcha el protocolo de confinamiento de su centro.</translation>
    </message>
    <message>
        <source>Alert Created</source>
        <translation>Alerta creada</translation>
    </message>
    <message>
        <source>The critical lockdown alert was created successfully.</source>
        <translation>La alerta crítica de confinamiento se ha creado.</translation>
    </message>
    <message>
        <source>This desktop has no system tray. Closing the window minimizes Orvane, which keeps running and watching for alerts; start Orvane again to bring it back.</source>
        <translation>Este escritorio no tiene bandeja del sistema. Al cerrar la ventana, Orvane se minimiza y sigue abierto, vigilando las alertas; vuelva a iniciar Orvane para verlo de nuevo.</translation>
    </message>
</context>
<context>
    <name>orvane::ui::LoginWindow</name>
    <message>
        <source>Orvane - Login</source>
        <translation>Orvane - Inicio de sesión</translation>
    </message>
    <message>
        <source>Welcome to Orvane</source>
        <translation>Bienvenido a Orvane</translation>
    </message>
    <message>
        <source>Sign in to Pellicor</source>
        <translation>Inicie sesión en Pellicor</translation>
    </message>
    <message>
        <source>Email address</source>
        <translation>Correo electrónico</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Contraseña</translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation>Iniciar sesión</translation>
    </message>
    <message>
        <source>Please enter your email and password.</source>
        <translation>Escriba su correo electrónico y su contraseña.</translation>
    </message>
    <message>
        <source>Signing in...</source>
        <translation>Iniciando sesión...</translation>
    </message>
</context>
<context>
    <name>orvane::ui::TakeoverWindow</name>
    <message>
        <source>Orvane - CRITICAL alert</source>
        <translation>Orvane - Alerta CRÍTICA</translation>
    </message>
    <message>
        <source>Critical alerts</source>
        <translation>Alertas críticas</translation>
    </message>
    <message>
        <source>Acknowledge</source>
        <translation>Acusar recibo</translation>
    </message>
    <message>
        <source>Earlier alerts follow in the list.</source>
        <translation>Las alertas anteriores siguen en la lista.</translation>
    </message>
    <message numerus="yes">
        <source>%n critical alert(s)</source>
        <translation>
            <numerusform>%n alerta crítica</numerusform>
            <numerusform>%n alertas críticas</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>orvane::ui::TrayIcon</name>
    <message>
        <source>Open Orvane</source>
        <translation>Abrir Orvane</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Salir</translation>
    </message>
    <message>
        <source>Orvane - CRITICAL alert</source>
        <translation>Orvane - Alerta CRÍTICA</translation>
    </message>
</context>
</TS>
