#!/usr/bin/gjs
// Another program on the desktop, for the Wayland run: a GTK window that is not the client's.
//
//   other_program.js fullscreen TITLE LOG -- COMMAND...
//       a full-screen window; the key "o" starts COMMAND as a launcher does, with an activation
//       token that the compositor gave for that key press in XDG_ACTIVATION_TOKEN (and
//       DESKTOP_STARTUP_ID); COMMAND's output goes to LOG. Prints "launched PID, token: yes|no",
//       then "exited STATUS" when COMMAND ends.
//   other_program.js window TITLE
//       an ordinary window, opened the way a program opens one
imports.gi.versions.Gtk = '3.0';
const {Gio, GLib, Gtk} = imports.gi;

const [mode, title, log, dashes, ...command] = ARGV;
if (!(mode === 'window' && title) && !(mode === 'fullscreen' && dashes === '--' && command.length > 0)) {
    printerr('usage: other_program.js fullscreen TITLE LOG -- COMMAND... | window TITLE');
    imports.system.exit(2);
}

Gtk.init(null);
const window = new Gtk.Window({title, default_width: 480, default_height: 320});
window.add(new Gtk.Label({label: title}));
window.connect('destroy', () => Gtk.main_quit());

function launch() {
    // Asked of the launch context as a launcher asks it: on Wayland GDK gets an xdg-activation token
    // for the last input event of this window. GLib 2.74 would put it only in DESKTOP_STARTUP_ID, so
    // the variable a Wayland program reads is set here as newer GLib sets it.
    const context = window.get_display().get_app_launch_context();
    context.set_timestamp(Gtk.get_current_event_time());
    const info = Gio.AppInfo.create_from_commandline(command.join(' '), null,
        Gio.AppInfoCreateFlags.SUPPORTS_STARTUP_NOTIFICATION);
    const token = context.get_startup_notify_id(info, []);
    const launcher = new Gio.SubprocessLauncher({flags: Gio.SubprocessFlags.STDERR_MERGE});
    launcher.set_stdout_file_path(log);
    if (token) {
        launcher.setenv('XDG_ACTIVATION_TOKEN', token, true);
        launcher.setenv('DESKTOP_STARTUP_ID', token, true);
    }
    const child = launcher.spawnv(command);
    print(`launched ${child.get_identifier()}, token: ${token ? 'yes' : 'no'}`);
    child.wait_async(null, () => print(`exited ${child.get_exit_status()}`));
}

if (mode === 'fullscreen') {
    window.connect('key-press-event', (_widget, event) => {
        const [, keyval] = event.get_keyval();
        if (keyval === Gtk.accelerator_parse('o')[0])
            launch();
        return false;
    });
    window.fullscreen();
}
window.show_all();
Gtk.main();
