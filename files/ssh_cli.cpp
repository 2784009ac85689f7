/*
 * Parses the words after `harrowdeck ssh` and lists, adds or removes saved connections through the
 * functions of ssh_profiles. The entry point at the end picks the command, and its handler parses
 * the remaining words and returns the exit status. Results go to standard output; errors, warnings
 * and the secret prompt go to standard error, so a script can read the results alone. Adding is
 * the long path: it checks the options, merges them over an ssh config entry, may try the
 * connection, and saves last, so a refusal on the way leaves the stored connections as they were.
 */
#include "files/ssh_cli.h"

#include "files/remote_fs.h"
#include "files/ssh_profiles.h"

#include <QDir>
#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <termios.h>
#include <unistd.h>

namespace hd::ssh_cli {
namespace {

const char* const PROG = "harrowdeck ssh";
const char* const DESCRIPTION =
    "Manage the SSH connections harrowdeck's file panel browses. These live in the "
    "app's own config, not in ~/.ssh/config.";
const char* const ADD_DESCRIPTION =
    "Save a connection. Secrets are never taken as arguments: use a key, an agent, "
    "or --ask-password to be asked at connect time.";

// Text is written in the locale's encoding and flushed at once, which keeps its order right
// against what err writes when both go to the same terminal.
void out(const QString& text) {
    const QByteArray b = text.toLocal8Bit();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
    std::fflush(stdout);
}
void err(const QString& text) {
    const QByteArray b = text.toLocal8Bit();
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
    std::fflush(stderr);
}

// One row describes an option for the usage line, the help text and the parser together. run_add
// also fetches values by the flag's spelling, so renaming a flag means changing it there too.
struct Option {
    const char* flag;
    const char* metavar; // nullptr: a switch without a value
    QString help;
};

// Built on first use and kept, so the pointer run_add takes to an element stays valid.
const std::vector<Option>& add_options() {
    static const std::vector<Option> o = {
        {"--host", "HOST", QStringLiteral("hostname or IP to connect to")},
        {"--name", "NAME", QStringLiteral("what to call it (defaults to user@host)")},
        {"--user", "USER", QStringLiteral("login user")},
        {"--port", "PORT", QStringLiteral("default %1").arg(DEFAULT_PORT)},
        {"--root", "ROOT", QStringLiteral("directory the panel opens at, default ~ (the login's home)")},
        {"--key", "KEY", QStringLiteral("path to a private key file")},
        {"--agent", "AGENT", QStringLiteral("ssh-agent socket; blank uses $SSH_AUTH_SOCK")},
        {"--from-ssh-config", "ALIAS", QStringLiteral("pre-fill from this ~/.ssh/config entry")},
        {"--ask-password", nullptr, QStringLiteral("ask for a password at connect time, store nothing")},
        {"--ask-passphrase", nullptr, QStringLiteral("ask for the key passphrase at connect time")},
        {"--test", nullptr, QStringLiteral("connect first, and save only if it works")},
        {"--force", nullptr, QStringLiteral("replace an existing connection of the same name")},
    };
    return o;
}

QString main_usage() {
    return QStringLiteral("usage: %1 [-h] {list,add,remove} ...\n").arg(QLatin1String(PROG));
}

// An option with a metavar shows as " [--host HOST]", a switch as " [--test]".
QString add_usage() {
    QString u = QStringLiteral("usage: %1 add [-h]").arg(QLatin1String(PROG));
    for (const Option& o : add_options())
        u += o.metavar ? QStringLiteral(" [%1 %2]").arg(QLatin1String(o.flag), QLatin1String(o.metavar))
                       : QStringLiteral(" [%1]").arg(QLatin1String(o.flag));
    return u + QLatin1Char('\n');
}

QString remove_usage() {
    return QStringLiteral("usage: %1 remove [-h] name\n").arg(QLatin1String(PROG));
}

QString list_usage() {
    return QStringLiteral("usage: %1 list [-h]\n").arg(QLatin1String(PROG));
}

QString main_help() {
    return main_usage() + QStringLiteral("\n%1\n\ncommands:\n"
                                         "  list        show saved connections\n"
                                         "  add         save a connection\n"
                                         "  remove      delete a saved connection\n\n"
                                         "options:\n"
                                         "  -h, --help  show this help message and exit\n")
                              .arg(QLatin1String(DESCRIPTION));
}

QString add_help() {
    QString h = add_usage() + QStringLiteral("\n%1\n\noptions:\n").arg(QLatin1String(ADD_DESCRIPTION));
    h += QStringLiteral("  %1%2\n")
             .arg(QStringLiteral("-h, --help"), -26)
             .arg(QStringLiteral("show this help message and exit"));
    // The width -26 pads on the right, so the help texts line up: "--host HOST" has 11 characters
    // and gets 15 spaces. A longer left part would not be cut but would push its help text out of
    // line.
    for (const Option& o : add_options()) {
        const QString left =
            o.metavar ? QStringLiteral("%1 %2").arg(QLatin1String(o.flag), QLatin1String(o.metavar))
                      : QString::fromLatin1(o.flag);
        h += QStringLiteral("  %1%2\n").arg(left, -26).arg(o.help);
    }
    return h;
}

QString remove_help() {
    return remove_usage() + QStringLiteral("\npositional arguments:\n"
                                           "  name        its name, as `list` prints it\n\n"
                                           "options:\n"
                                           "  -h, --help  show this help message and exit\n");
}

QString list_help() {
    return list_usage() + QStringLiteral("\noptions:\n  -h, --help  show this help message and exit\n");
}

// Returns the usage status 2 itself, so a caller can report and leave in one statement. With
// command "add" the message starts "harrowdeck ssh add: error:"; without one the command part is
// left out.
int usage_error(const QString& usage, const QString& message, const QString& command = {}) {
    const QString prog = command.isEmpty() ? QString::fromLatin1(PROG)
                                           : QStringLiteral("%1 %2").arg(QLatin1String(PROG), command);
    err(usage + QStringLiteral("%1: error: %2\n").arg(prog, message));
    return 2;
}

bool is_help(const QString& a) {
    return a == QLatin1String("-h") || a == QLatin1String("--help");
}

// The first argument settles the outcome, as both branches of the loop return: "-h x" prints the
// help, while "x -h" is a usage error.
int run_list(const QStringList& args) {
    for (const QString& a : args) {
        if (is_help(a)) {
            out(list_help());
            return 0;
        }
        return usage_error(list_usage(),
                           QStringLiteral("unrecognized arguments: %1").arg(args.join(QLatin1Char(' '))),
                           QStringLiteral("list"));
    }
    const std::vector<Profile> profiles = load_profiles();
    if (profiles.empty()) {
        out(QStringLiteral("No saved connections. File: %1\n").arg(profile_path()));
        return 0;
    }
    QString text = profile_path() + QStringLiteral("\n\n");
    for (const Profile& p : profiles) {
        QString how;
        // A password to be asked for is marked in the password field itself (run_add puts PROMPT
        // there), so this test has to come before the one for a saved password.
        if (p.wants_password())
            how = QStringLiteral("password (prompt)");
        else if (!p.password.isEmpty())
            how = QStringLiteral("password (saved)");
        else if (!p.private_key.isEmpty())
            how = QStringLiteral("key ") + p.private_key;
        else
            how = QStringLiteral("agent");
        text += p.label() + QStringLiteral("\n    ") + p.url() + QStringLiteral("\n    ") + how +
                QLatin1Char('\n');
    }
    out(text);
    return 0;
}

// Holds the terminal settings where a signal handler can reach them, since a handler is passed
// nothing but the signal number.
struct Terminal {
    static termios& saved() {
        static termios t;
        return t;
    }
    // Runs as a signal handler, so it keeps to calls that are allowed there: tcsetattr, write and
    // _exit, with no stdio or Qt. Without it, Ctrl+C at the prompt would leave the shell with echo
    // off. The status 130 is 128 + 2, the shell's convention for SIGINT; SIGTERM ends with the
    // same number.
    static void restore_and_quit(int) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved());
        const char nl = '\n';
        (void)!::write(STDERR_FILENO, &nl, 1);
        ::_exit(130);
    }
};

// One line from the terminal on standard input, without echoing it.
std::optional<QString> ask_hidden(const QString& prompt) {
    termios t;
    // Fails when standard input is not a terminal; nothing has been changed by then.
    if (::tcgetattr(STDIN_FILENO, &t) != 0) return std::nullopt;
    // Filled before the handlers are installed, so a signal arriving right after them finds the
    // real settings to restore.
    Terminal::saved() = t;
    auto old_int = std::signal(SIGINT, Terminal::restore_and_quit);
    auto old_term = std::signal(SIGTERM, Terminal::restore_and_quit);
    termios quiet = t;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // ECHONL still shows the newline of the Enter key, so the next output starts on a line of its
    // own.
    quiet.c_lflag |= ECHONL;
    // Echo goes off before the prompt shows, so nothing typed after it is ever echoed or lost.
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    err(prompt);
    QByteArray line;
    char c;
    bool got = false;
    // Reads byte by byte up to the line end. Enter alone sets got and yields an empty string, a
    // valid answer; end of input or a read error before the first byte yields nullopt.
    while (::read(STDIN_FILENO, &c, 1) == 1) {
        got = true;
        if (c == '\n' || c == '\r') break;
        line.append(c);
    }
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &t);
    // Goes back to the earlier handlers after the terminal is restored; in the other order a
    // signal in between could end the program with echo still off.
    std::signal(SIGINT, old_int);
    std::signal(SIGTERM, old_term);
    if (!got) return std::nullopt;
    return QString::fromLocal8Bit(line);
}

// An empty word passes, so a connection without a user name is accepted here.
bool login_word_ok(const QString& word) {
    return !word.startsWith(QLatin1Char('-'));
}

// Parses the whole command line before building the profile, so a bad option is reported before
// the ssh config is read or a host contacted. Words are handled from left to right: -h prints the
// help unless an earlier word already failed.
int run_add(const QStringList& args) {
    std::map<QString, QString> values;
    std::map<QString, bool> switches;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        if (is_help(a)) {
            out(add_help());
            return 0;
        }
        QString flag = a, value;
        bool inline_value = false;
        if (a.startsWith(QLatin1String("--")) && a.contains(QLatin1Char('='))) {
            // Splits at the first "=", so "--root=/a=b" gives the flag "--root" and the value
            // "/a=b". An empty value, as in "--name=", is accepted.
            flag = a.left(a.indexOf(QLatin1Char('=')));
            value = a.mid(a.indexOf(QLatin1Char('=')) + 1);
            inline_value = true;
        }
        const Option* option = nullptr;
        for (const Option& o : add_options())
            if (flag == QLatin1String(o.flag)) option = &o;
        // Flags must match in full: "--ho" is not taken for "--host".
        if (!option) {
            if (a.startsWith(QLatin1Char('-')))
                return usage_error(add_usage(), QStringLiteral("unrecognized arguments: %1").arg(a),
                                   QStringLiteral("add"));
            return usage_error(add_usage(), QStringLiteral("unrecognized arguments: %1").arg(a),
                               QStringLiteral("add"));
        }
        if (!option->metavar) {
            if (inline_value)
                return usage_error(
                    add_usage(),
                    QStringLiteral("argument %1: ignored explicit argument '%2'").arg(flag, value),
                    QStringLiteral("add"));
            switches[flag] = true;
            continue;
        }
        // The next word is the value unless it looks like an option; a lone "-" still counts as a
        // value. So "--port -5" lacks its argument, while "--port=-5" gets as far as the range
        // check.
        if (!inline_value) {
            if (i + 1 >= args.size() ||
                (args[i + 1].startsWith(QLatin1Char('-')) && args[i + 1] != QLatin1String("-")))
                return usage_error(add_usage(),
                                   QStringLiteral("argument %1: expected one argument").arg(flag),
                                   QStringLiteral("add"));
            // Moving i on here keeps the value from being parsed as an option in the next round.
            value = args[++i];
        }
        // A repeated option overwrites the earlier value, so the last one counts.
        values[flag] = value;
    }
    int port = DEFAULT_PORT;
    if (values.count(QStringLiteral("--port"))) {
        bool ok = false;
        // toInt refuses trailing text such as "22x", and the range check refuses 0 and 65536.
        // Spaces around the number are allowed.
        port = values[QStringLiteral("--port")].trimmed().toInt(&ok);
        if (!ok || port < 1 || port > 65535)
            return usage_error(
                add_usage(),
                QStringLiteral("argument --port: invalid port: '%1' (a whole number from 1 to 65535)")
                    .arg(values[QStringLiteral("--port")]),
                QStringLiteral("add"));
    }

    // The ssh config entry fills the profile first, so that the options given on the command line
    // can override it.
    Profile p;
    if (values.count(QStringLiteral("--from-ssh-config")))
        p = from_ssh_config(values[QStringLiteral("--from-ssh-config")]);
    // Copies a value when the option was given, even an empty one: "--user=" clears the user name
    // that came from the ssh config, while leaving --user out keeps it.
    auto take = [&](const char* flag, QString& field) {
        const auto it = values.find(QString::fromLatin1(flag));
        if (it != values.end()) field = it->second;
    };
    take("--name", p.name);
    take("--host", p.host);
    take("--user", p.username);
    take("--root", p.root);
    take("--agent", p.agent);
    take("--key", p.private_key);
    // A key named from where the command ran is saved where it lies: the program connects from
    // elsewhere. "~" and variables are expanded at connect time, as the form's fields are.
    if (values.count(QStringLiteral("--key")) && !p.private_key.isEmpty() &&
        !p.private_key.startsWith(QLatin1Char('/')) && !p.private_key.startsWith(QLatin1Char('~')) &&
        !p.private_key.startsWith(QLatin1Char('$')))
        p.private_key = QDir::cleanPath(QDir::current().absoluteFilePath(p.private_key));
    // Set only when --port was given; otherwise DEFAULT_PORT would replace the port taken from the
    // ssh config.
    if (values.count(QStringLiteral("--port"))) p.port = port;
    // Stores the marker that asks for the secret at connect time, in place of a secret.
    if (switches[QStringLiteral("--ask-password")]) p.password = QString::fromLatin1(PROMPT);
    if (switches[QStringLiteral("--ask-passphrase")]) p.passphrase = QString::fromLatin1(PROMPT);

    // Tested after the merge, because the ssh config entry may have supplied the host.
    if (p.host.isEmpty()) {
        err(QStringLiteral("A connection needs --host (or --from-ssh-config).\n"));
        return 2;
    }
    if (!login_word_ok(p.host) || !login_word_ok(p.username)) {
        err(QStringLiteral("A host or user name cannot begin with \u201c-\u201d.\n"));
        return 2;
    }
    // The label is what an existing connection is looked up by and what typed secrets are
    // remembered under, so it is taken once the profile's fields are final.
    const QString label = p.label();
    // Comes before the connection test, so nobody types a secret for a name that is then refused.
    if (find_profile(label) && !switches[QStringLiteral("--force")]) {
        err(QStringLiteral("%1 already exists. Pass --force to replace it, or --name to save it alongside.\n")
                .arg(label));
        return 1;
    }
    if (switches[QStringLiteral("--test")]) {
        // Asks for one secret per round until missing_secret reports none. The answers go to
        // remember_secret and not into p, so what is saved further down does not contain them.
        for (QString kind = missing_secret(p); !kind.isEmpty(); kind = missing_secret(p)) {
            // Checked inside the loop, so a connection that needs no typed secret can be tested
            // from a script without a terminal.
            if (!::isatty(STDIN_FILENO)) {
                err(QStringLiteral(
                        "Not saved: This connection asks for a %1 at connect time, so --test needs a "
                        "terminal to ask on. Save it without --test and let the app prompt.\n")
                        .arg(kind));
                return 1;
            }
            // Capitalises the first letter for the prompt: "password" becomes "Password".
            const QString Kind = kind.left(1).toUpper() + kind.mid(1);
            const auto answer = ask_hidden(QStringLiteral("%1 for %2: ").arg(Kind, label));
            if (!answer) {
                err(QStringLiteral("Not saved: no %1 was typed.\n").arg(kind));
                return 1;
            }
            remember_secret(label, kind, *answer);
            if (answer->isEmpty()) break; // an empty answer is an answer: let the server judge it
        }
        const auto tested = test_connection(p);
        if (!tested) {
            // Asked for again after it was typed: the host did not take what was typed.
            const RemoteError& e = tested.error();
            // The wording about a refused secret applies only when the error is about this
            // connection's own label; an error that names another label keeps its own message.
            const QString why =
                e.needs_secret() && p.label() == e.secret_label
                    ? QStringLiteral("the %1 typed for %2 was not accepted.").arg(e.secret_kind, label)
                    : e.message;
            err(QStringLiteral("Not saved: %1\n").arg(why));
            return 1;
        }
        out(tested.value() + QLatin1Char('\n'));
    }
    // A failed save gives an error and status 1. Warnings come with a save that succeeded, so they
    // are printed but the status stays 0.
    const ProfileSave saved = upsert(p);
    if (!saved) {
        err(saved.error + QLatin1Char('\n'));
        return 1;
    }
    for (const QString& warning : saved.warnings)
        err(warning + QLatin1Char('\n'));
    out(QStringLiteral("Saved %1 to %2\n  %3\nOpen it from the + SSH button in the panel row.\n")
            .arg(label, profile_path(), p.url()));
    return 0;
}

// Goes through all the words before counting names, so -h after a name still prints the help and
// removes nothing.
int run_remove(const QStringList& args) {
    QStringList positional;
    for (const QString& a : args) {
        if (is_help(a)) {
            out(remove_help());
            return 0;
        }
        // A lone "-" is taken as a name; "--" and words such as "-x" are refused as options.
        if (a.startsWith(QLatin1String("--")) || (a.startsWith(QLatin1Char('-')) && a.size() > 1))
            return usage_error(remove_usage(), QStringLiteral("unrecognized arguments: %1").arg(a),
                               QStringLiteral("remove"));
        positional << a;
    }
    if (positional.isEmpty())
        return usage_error(remove_usage(), QStringLiteral("the following arguments are required: name"),
                           QStringLiteral("remove"));
    // Reports the words after the first: for "a b c" the message lists "b c".
    if (positional.size() > 1)
        return usage_error(
            remove_usage(),
            QStringLiteral("unrecognized arguments: %1").arg(positional.mid(1).join(QLatin1Char(' '))),
            QStringLiteral("remove"));
    const QString name = positional.first();
    const auto found = find_profile(name);
    if (!found) {
        err(QStringLiteral("No saved connection called %1. `harrowdeck ssh list` shows the names.\n")
                .arg(name));
        return 1;
    }
    const ProfileSave saved = delete_profile(*found);
    if (!saved) {
        err(saved.error + QLatin1Char('\n'));
        return 1;
    }
    for (const QString& warning : saved.warnings)
        err(warning + QLatin1Char('\n'));
    out(QStringLiteral("Removed %1.\n").arg(found->label()));
    return 0;
}

} // namespace

// Expects the command as the first word, without the program's name before it. The empty list is
// refused first, since first() needs an element.
int main(const QStringList& arguments) {
    if (arguments.isEmpty())
        return usage_error(main_usage(), QStringLiteral("the following arguments are required: command"));
    const QString command = arguments.first();
    const QStringList rest = arguments.mid(1);
    // Covers -h in the command's place; after a command, its handler deals with -h and prints that
    // command's help.
    if (is_help(command)) {
        out(main_help());
        return 0;
    }
    if (command == QLatin1String("list")) return run_list(rest);
    if (command == QLatin1String("add")) return run_add(rest);
    if (command == QLatin1String("remove")) return run_remove(rest);
    return usage_error(
        main_usage(),
        QStringLiteral("argument command: invalid choice: '%1' (choose from 'list', 'add', 'remove')")
            .arg(command));
}

} // namespace hd::ssh_cli
