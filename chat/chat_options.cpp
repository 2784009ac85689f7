/*
 * Holds the fixed tables behind the chat's choices (permission modes, screenshot modes, tools) and
 * the lookups that check a value against them. ChatConversation's setters refuse a mode whose
 * lookup gives null and filter tool names through is_known_tool() when the CLI has reported no
 * list. Two further functions read text instead: unblocking_mode() turns a refusal message into
 * the mode that would have let the action through, and shot_path_in() finds an image path in a
 * shell command. None of them changes any state.
 */
#include "chat/chat_options.h"

#include "base/palette.h"

#include <QRegularExpression>

namespace hd {

namespace {

// Joins a summary and its details with a blank line between. Both are read as UTF-8 because some
// of the texts contain dashes outside ASCII.
QString blurb(const char* first, const char* second) {
    return QString::fromUtf8(first) + QStringLiteral("\n\n") + QString::fromUtf8(second);
}

} // namespace

// An empty tint_hex stands for the palette's muted colour, looked up at each call: the tables are
// built before main() runs and so hold no palette colour themselves.
QString PermissionMode::tint() const {
    return tint_hex.isEmpty() ? colors().TEXT_MUTED : tint_hex;
}
QString ScreenshotMode::tint() const {
    return tint_hex.isEmpty() ? colors().TEXT_MUTED : tint_hex;
}

// The flag is the value that is stored and handed to the backend; the texts after it are for
// display. The row count is part of the type: taking a row out without lowering it leaves an empty
// row at the end, which find_mode() would then match for an empty flag.
const std::array<PermissionMode, 4> PERMISSION_MODES = {{
    {QStringLiteral("default"), QStringLiteral("Manual"), QString(),
     blurb("Only tools this project's settings already allow.",
           "There's no terminal here to approve one at a time, so anything else is refused rather than "
           "paused.")},
    {QStringLiteral("acceptEdits"), QStringLiteral("Accept edits"), QStringLiteral("#3fb950"),
     blurb(
         "File edits go through without asking.",
         "Commands still follow the project's settings — this is the mode for letting Claude write code but "
         "not run it.")},
    {QStringLiteral("plan"), QStringLiteral("Plan"), QStringLiteral("#a371f7"),
     blurb(
         "Read and propose, change nothing.",
         "Claude researches the project and comes back with a plan instead of editing — the mode to think in "
         "before you let it act.")},
    // The mode is not confined to the project folder, so the text must not promise that.
    {QStringLiteral("bypassPermissions"), QStringLiteral("Auto"), QStringLiteral("#d29922"),
     blurb(
         "Every tool runs unsupervised.",
         "Any command, any file your account can reach, no questions. The only mode where a fresh project's "
         "tools all work — and the one to turn off when you're done.")},
}};

// Has to stay equal to a flag in PERMISSION_MODES, or find_mode() gives null for the default
// itself.
const QString DEFAULT_MODE = QStringLiteral("default");

// Compares exactly, case included: "plan" finds its row, while the label "Plan" gives null. The
// pointer leads into the constant table, so it stays valid while the program runs and must not be
// deleted.
const PermissionMode* find_mode(const QString& flag) {
    for (const auto& m : PERMISSION_MODES)
        if (m.flag == flag) return &m;
    return nullptr;
}

// The text of "free" describes the behaviour that FREE_SHOT_PROMPT asks for, so a change to one
// usually needs a change to the other.
const std::array<ScreenshotMode, 2> SCREENSHOT_MODES = {{
    {QStringLiteral("read"), QStringLiteral("Screenshots: read"), QString(),
     blurb("Claude may open a screenshot it takes and look at it, the usual way.",
           "Full detail, and the image becomes part of the conversation like anything else Claude reads — "
           "costing "
           "the usual image tokens now and on every turn that re-reads this session.")},
    {QStringLiteral("free"), QStringLiteral("Screenshots: free"), QStringLiteral("#3fb950"),
     blurb("Claude is told to save a screenshot to a file and describe what it was checking, rather than "
           "reading "
           "the image back.",
           "This panel reads the file itself and shows it here so you can confirm it — the image is never "
           "sent to "
           "the model, so it costs nothing.")},
}};

const QString DEFAULT_SHOT_MODE = QStringLiteral("read");

// Works like find_mode(), by key; set_shot_mode() relies on the null to turn down an unknown key.
const ScreenshotMode* find_shot_mode(const QString& key) {
    for (const auto& m : SCREENSHOT_MODES)
        if (m.key == key) return &m;
    return nullptr;
}

// The sample commands name their file in plain sight, the form shot_path_in() can pick up: "grim
// path.png" yields "path.png".
const QString FREE_SHOT_PROMPT = QString::fromUtf8(
    "When you want to visually confirm a UI or frontend change, capture a screenshot to a file (e.g. "
    "`import -window root path.png`, or `grim path.png` under Wayland) and say what you were checking — "
    "don't open or Read the image back "
    "yourself. The person you're working with sees it directly in their app, so reading it back would only "
    "spend "
    "tokens neither of you needs to spend; take their next message as the confirmation, or correction, that "
    "it "
    "looked right.");

// Names must be spelled as the CLI spells them, since they are compared exactly and set_tools()
// makes them part of its command line.
const std::array<Blurb, 25> TOOL_INFO = {{
    {QStringLiteral("Bash"),
     QString::fromUtf8("Run shell commands — building, testing, git, anything a terminal would do.")},
    {QStringLiteral("Read"), QStringLiteral("Read a file's contents.")},
    {QStringLiteral("Edit"), QStringLiteral("Make a targeted change to part of an existing file.")},
    {QStringLiteral("Write"), QStringLiteral("Create a file, or overwrite one completely.")},
    {QStringLiteral("NotebookEdit"), QStringLiteral("Edit a Jupyter notebook's cells.")},
    {QStringLiteral("WebFetch"), QStringLiteral("Fetch and read one specific URL.")},
    {QStringLiteral("WebSearch"), QStringLiteral("Search the web for something not already known.")},
    {QStringLiteral("Skill"),
     QStringLiteral("Load a packaged set of instructions for a particular kind of task, like "
                    "this project's own harrowdeck skill.")},
    {QStringLiteral("Task"), QStringLiteral("Hand a chunk of work to a subagent running its own requests.")},
    {QStringLiteral("ToolSearch"),
     QStringLiteral("Look up a tool that isn't loaded yet, by name or keyword.")},
    {QStringLiteral("ListAgents"),
     QStringLiteral("See what other Claude sessions and subagents are reachable to message.")},
    {QStringLiteral("SendMessage"), QStringLiteral("Message another agent or session directly.")},
    {QStringLiteral("Monitor"),
     QStringLiteral("Watch a background process and get notified as it produces output.")},
    {QStringLiteral("ScheduleWakeup"), QStringLiteral("Schedule this conversation to resume itself later.")},
    {QStringLiteral("CronCreate"), QStringLiteral("Create a recurring scheduled job.")},
    {QStringLiteral("CronList"), QStringLiteral("List scheduled jobs.")},
    {QStringLiteral("CronDelete"), QStringLiteral("Remove a scheduled job.")},
    {QStringLiteral("EnterWorktree"), QStringLiteral("Switch work into an isolated git worktree.")},
    {QStringLiteral("ExitWorktree"), QStringLiteral("Leave a git worktree back to the main one.")},
    {QStringLiteral("DesignSync"), QStringLiteral("Publish a design canvas update.")},
    {QStringLiteral("PushNotification"), QStringLiteral("Send a push notification.")},
    {QStringLiteral("RemoteTrigger"), QStringLiteral("Trigger a remote workflow.")},
    {QStringLiteral("ReportFindings"), QStringLiteral("File structured findings from a review pass.")},
    {QStringLiteral("TaskOutput"), QStringLiteral("Read a background task's output.")},
    {QStringLiteral("TaskStop"), QStringLiteral("Stop a running background task.")},
}};

// Each name also has a row in TOOL_INFO. The order differs from that of a list stored by
// set_tools(), which is sorted and puts WebFetch before Write, so sort before comparing the two.
const std::array<QString, 6> DEFAULT_TOOLS = {QStringLiteral("Bash"),     QStringLiteral("Edit"),
                                              QStringLiteral("Read"),     QStringLiteral("Write"),
                                              QStringLiteral("WebFetch"), QStringLiteral("WebSearch")};

// Only a fallback in set_tools(): a list reported by the CLI takes precedence, and task tools are
// let through before this is asked.
bool is_known_tool(const QString& name) {
    for (const auto& [tool, text] : TOOL_INFO)
        if (tool == name) return true;
    return false;
}

// Gives the mode to offer after a refusal, or "" if there is none. From "default", "requested
// permissions to write to /tmp/a.txt, but you haven't granted it" captures "write to /tmp/a.txt"
// and gives "acceptEdits"; with "use Bash" as the action it gives "bypassPermissions".
QString unblocking_mode(const QString& text, const QString& current) {
    // Static, so the pattern is compiled once. The lazy capture ends at the first "but you have
    // not granted it" that fits, and the dot also matches line feeds, so an action may span lines.
    static const QRegularExpression refusal(
        QStringLiteral(
            "requested permissions?\\s+to\\s+(.+?)[,.]?\\s*but\\s+you\\s+ha(?:ve\\s*n[o']?t|sn't|ven't)"
            "\\s+granted\\s+it"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = refusal.match(text);
    if (!m.hasMatch()) return {};
    // The pattern ignores case but startsWith() does not, so the action is lowered first.
    const QString action = m.captured(1).trimmed().toLower();
    const bool write =
        action.startsWith(QLatin1String("write to")) || action.startsWith(QLatin1String("edit")) ||
        action.startsWith(QLatin1String("create")) || action.startsWith(QLatin1String("modify"));
    const QString wanted = write ? QStringLiteral("acceptEdits") : QStringLiteral("bypassPermissions");
    // Nothing to offer when the wanted mode is already on, or when the current one already runs
    // every tool.
    if (current == QLatin1String("bypassPermissions") || current == wanted) return {};
    return wanted;
}

// Returns the last .png, .jpg or .jpeg path in the command, or "" without one: import "my
// shot.png" && cp "my shot.png" out.JPEG gives out.JPEG. Quoted paths may contain spaces and come
// back without their quotes; a bare one ends at a space or quote. The path is as written, with no
// variable expanded and no check that the file exists.
QString shot_path_in(const QString& command) {
    static const QRegularExpression path(
        QStringLiteral("\"([^\"]+\\.(?:png|jpe?g))\"|'([^']+\\.(?:png|jpe?g))'|([^\\s\"']+\\.(?:png|jpe?g))"),
        QRegularExpression::CaseInsensitiveOption);
    QString last;
    auto it = path.globalMatch(command);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        for (int group = 1; group <= 3; ++group) {
            // Each match fills just one of the three groups (double-quoted, single-quoted, bare);
            // the others report a start of -1.
            if (m.capturedStart(group) >= 0) {
                last = m.captured(group);
                break;
            }
        }
    }
    return last;
}

} // namespace hd
