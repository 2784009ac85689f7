/*
 * Stands in for phones by way of files on disk. Building a FakeAdb puts a script named adb first
 * on PATH and points it at a fresh root folder; tests then describe devices by writing files under
 * that root, and the log readers parse what the script recorded there. Nothing is cached in the
 * object, so each query sees the calls made up to then. Device facts are best changed after
 * add_device, which supplies the standard set only when a device has none. The free functions make
 * video and screenshot bytes and need no fake device.
 */
#pragma once
// The Android side of the device tests: a fake `adb` first on PATH (fake_adb/fake_adb.py) whose
// devices live in a folder the test fills, and H.264 screen streams made with the real ffmpeg.
#include "tests/support/sandbox.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>

namespace hd::test {

// Keeps a reference to the sandbox, so the sandbox has to outlive it. Instances have separate
// folders but share the process environment, which points at the newest one only.
class FakeAdb {
  public:
    explicit FakeAdb(Sandbox& sandbox) : sandbox_(sandbox) {
        // Each fake starts from nothing, even within one sandbox.
        static int made = 0;
        const QString n = QString::number(++made);
        root_ = sandbox.make_folder(QStringLiteral("fake-adb-") + n);
        bin_ = sandbox.make_folder(QStringLiteral("fake-adb-bin-") + n);
        // The script is linked under the name adb, as that is the name looked up on PATH.
        QFile::link((hd::test::source_dir() + QStringLiteral("/tests/device/fake_adb/fake_adb.py")),
                    bin_ + "/adb");
        sandbox.set_env("FAKE_ADB_ROOT", root_.toLocal8Bit());
        // Read once, at the first construction, before PATH is changed below. A second fake thus
        // gets its own folder plus the original PATH and does not stack on the first fake's
        // folder.
        static const QByteArray base_path = qgetenv("PATH");
        sandbox.set_env("PATH", bin_.toLocal8Bit() + ":" + base_path);
        write("devices", "");
    }

    QString adb() const { return bin_ + "/adb"; }
    QString root() const { return root_; }
    // Creates the device's folder even when only a path is asked for, so callers can write into it
    // at once. Without a file name it returns the folder itself.
    QString dev(const QString& serial, const QString& file = {}) const {
        const QString d = root_ + "/dev/" + serial;
        QDir().mkpath(d);
        return file.isEmpty() ? d : d + "/" + file;
    }

    void write(const QString& relative, const QByteArray& text) const {
        write_text(root_ + "/" + relative, text);
    }
    // Adds a device line; a ready device gets the usual facts.
    void add_device(const QString& serial, const QString& state = QStringLiteral("device"),
                    const QString& model = QStringLiteral("Pixel_7")) const {
        // Appending keeps the devices in the order they were added. The defaults with serial R1
        // write "R1 device model:Pixel_7"; an empty model leaves that field out.
        QFile f(root_ + "/devices");
        f.open(QIODevice::Append);
        f.write((serial + " " + state + (model.isEmpty() ? QString() : " model:" + model) + "\n").toUtf8());
        f.close();
        dev(serial);
        // Facts already on disk are kept, so adding a serial again does not reset it. The state
        // plays no part in this check.
        if (!QFileInfo::exists(dev(serial, "props.json"))) set_props(serial, standard_props());
    }
    // Empties only the list. The folders with facts and logs stay, and a device added again under
    // the same serial finds them.
    void clear_devices() const { write("devices", ""); }

    // Each key is a command line as the device's shell would get it, and its value is the reply. A
    // command missing here has no prepared answer.
    static QJsonObject standard_props() {
        return QJsonObject{
            {"getprop ro.product.model", "Pixel 7"},
            {"getprop ro.product.brand", "google"},
            {"getprop ro.build.version.release", "14"},
            {"getprop ro.build.version.sdk", "34"},
            {"wm size", "Physical size: 1080x2400\n"},
            {"wm density", "Physical density: 420\n"},
            {"dumpsys battery",
             "Current Battery Service state:\n  AC powered: false\n  status: 2\n  level: 87\n"},
            {"ip route", "192.168.1.0/24 dev wlan0 proto kernel scope link src 192.168.1.42\n"},
            {"dumpsys display",
             "  mOverrideDisplayInfo=DisplayInfo{\"Built-in\", rotation 0, density 420}\n"},
        };
    }
    void set_props(const QString& serial, const QJsonObject& props) const {
        write_text(dev(serial, "props.json"), QJsonDocument(props).toJson());
    }
    // Reads the file, changes one key and writes everything back, so the other facts survive. With
    // no readable file it starts from an empty object, and this key becomes the only fact.
    void set_prop(const QString& serial, const QString& key, const QJsonValue& value) const {
        QJsonObject p = QJsonDocument::fromJson(read_bytes(dev(serial, "props.json"))).object();
        p[key] = value;
        set_props(serial, p);
    }
    void set_json(const QString& serial, const QString& file, const QJsonObject& value) const {
        write_text(dev(serial, file), QJsonDocument(value).toJson());
    }

    // Every argv given to adb, oldest first.
    QList<QStringList> log() const { return json_lines(root_ + "/log"); }
    QList<QStringList> input_log(const QString& serial) const { return json_lines(dev(serial, "input.log")); }
    QList<QStringList> commands(const QString& serial) const {
        return json_lines(dev(serial, "commands.log"));
    }
    QList<QStringList> recordings(const QString& serial) const {
        return json_lines(dev(serial, "screenrecord.log"));
    }
    QString typed(const QString& serial) const { return QString::fromUtf8(read_bytes(dev(serial, "typed"))); }
    // Searches the arguments joined by blanks, so the word may be part of an argument or span two,
    // such as "shell input". A call counts once however often it matches.
    int calls_with(const QString& word) const {
        int n = 0;
        for (const QStringList& argv : log())
            if (argv.join(' ').contains(word)) ++n;
        return n;
    }

  private:
    // Each line holds one call as a JSON array of strings. Blank lines, such as the one after the
    // last line break, are skipped, but a line that is no array still counts as a call with no
    // arguments.
    static QList<QStringList> json_lines(const QString& file) {
        QList<QStringList> out;
        for (const QByteArray& line : read_bytes(file).split('\n')) {
            if (line.trimmed().isEmpty()) continue;
            QStringList argv;
            for (const QJsonValue& v : QJsonDocument::fromJson(line).array())
                argv << v.toString();
            out << argv;
        }
        return out;
    }

    Sandbox& sandbox_;
    QString root_;
    QString bin_;
};

// An H.264 stream of `frames` test pictures at width × height (one access unit delimiter per
// picture, no B-frames, as a phone's recorder sends), made once per build with ffmpeg.
inline QString h264_fixture(int width, int height, int frames) {
    const QString dir = hd::test::scratch_dir() + QStringLiteral("/h264");
    QDir().mkpath(dir);
    const QString file = QStringLiteral("%1/%2x%3_%4.h264").arg(dir).arg(width).arg(height).arg(frames);
    // A missing file has size 0, so only a filled one is reused. The name carries size and frame
    // count but not the encoder options: after changing those, delete the old files or they will
    // still be used.
    if (QFileInfo(file).size() > 0) return file;
    // The process id keeps test programs running side by side from writing into the same
    // unfinished file.
    const QString part = file + QStringLiteral(".%1.part").arg(QCoreApplication::applicationPid());
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The output format is named because the .part ending tells ffmpeg nothing, and -y lets it
    // overwrite a leftover of the same name.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin",
                  "-loglevel",
                  "error",
                  "-y",
                  "-f",
                  "lavfi",
                  "-i",
                  QStringLiteral("testsrc2=size=%1x%2:rate=30").arg(width).arg(height),
                  "-frames:v",
                  QString::number(frames),
                  "-c:v",
                  "libx264",
                  "-preset",
                  "ultrafast",
                  "-tune",
                  "zerolatency",
                  "-bf",
                  "0",
                  "-x264-params",
                  "aud=1:keyint=60",
                  "-pix_fmt",
                  "yuv420p",
                  "-f",
                  "h264",
                  part});
    // A missing ffmpeg, a run of more than 120 seconds or a failing exit code gives an empty path,
    // and nothing appears under the final name.
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) return {};
    // QFile::rename does not replace an existing file, so an empty one has to go first. Renaming
    // last means the final name never shows a half-written stream.
    QFile::remove(file);
    QFile::rename(part, file);
    return file;
}

// A raw screencap buffer: header (12 or 16 bytes) then pixels of one colour.
inline QByteArray raw_screen(int width, int height, quint32 format, int header, const QByteArray& pixel) {
    QByteArray out;
    // Writes the lowest byte first whatever the host's own order: 1080 is 0x438 and becomes 38 04
    // 00 00.
    auto u32 = [&out](quint32 v) {
        for (int i = 0; i < 4; ++i)
            out.append(char((v >> (8 * i)) & 0xff));
    };
    u32(quint32(width));
    u32(quint32(height));
    u32(format);
    // The longer header has a fourth word after the format; any value other than 16 gives the
    // 12-byte form. With four-byte pixels, a 2 by 2 screen and the long header take 16 + 16 = 32
    // bytes.
    if (header == 16) u32(1);
    for (int i = 0; i < width * height; ++i)
        out.append(pixel);
    return out;
}

} // namespace hd::test
