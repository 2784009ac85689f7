#pragma once
// The device panel's Files tab: one folder of the device's file system at a time, with a text
// viewer for small files, pull, push and delete. Every adb command runs off the UI thread. One
// file operation (a view, pull, push or delete) runs at a time: another asked for meanwhile is
// refused with a message. Listings run beside it, and only the newest reaches the list.
// Transfers have no fixed time limit but can be cancelled, and a pull or push lands at its
// destination only complete.
#include "device/device_listing.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace hd {

// The folder above (always ending in "/"); "/" stays "/".
QString parent_folder(const QString& folder);
// A folder path as the view keeps it: ending in "/".
QString folder_path(const QString& path);

inline constexpr qint64 VIEW_MAX_BYTES = 2000000;

class DeviceFilesView : public QWidget {
    Q_OBJECT
  public:
    static constexpr const char* START = "/sdcard/";

    explicit DeviceFilesView(QWidget* parent = nullptr, const QString& adb = QStringLiteral("?"));
    ~DeviceFilesView() override;

    void set_device(const QString& serial);
    // Cancels a transfer under way (the panel closes).
    void stop();
    void restyle();

    QString folder() const { return folder_; }
    // A listing or a file operation is under way.
    bool busy() const { return !operating_.isEmpty() || listings_ > 0; }
    // The Cancel of a transfer's progress: kills the adb client; a partial copy is removed and
    // a file already at the destination stays as it was.
    void cancel_transfer();
    void reload();
    void navigate(const QString& path);
    void go_up();
    void activate(QTreeWidgetItem* item);
    void view_file(const QString& remote);
    void pull_selected();
    void push();
    void delete_selected();
    // The steps behind the dialogs.
    void pull_to(const QString& remote, const QString& local);
    void push_file(const QString& local);
    void delete_path(const QString& remote, bool folder);

    // The view's dialogs; tests answer them instead of a user.
    std::function<void(const QString&)> show_message;
    std::function<void(const QString& title, const QString& text)> show_text;
    std::function<QString(const QString& proposed)> ask_save_path;
    std::function<QString()> ask_push_file;
    std::function<bool(const QString& question)> ask_delete;

  signals:
    // An operation (listing, transfer, deletion) has finished.
    void settled();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void message(const QString& text);
    void fill(const QString& folder, const std::optional<std::vector<DeviceFileEntry>>& rows);
    // Runs a file operation, `what` naming it for the refusal ("pulling a.txt").
    template <class Work, class Done> void operation(const QString& what, Work work, Done done);
    // True when no file operation is under way; else says which one is and gives false.
    bool may_start();
    void done_one();
    // A new cancel flag for the transfer about to start, and its progress shown.
    std::shared_ptr<std::atomic_bool> begin_transfer(const QString& text);
    void end_transfer(bool cancelled);

    QString adb_;
    QString serial_;
    QString folder_ = QString::fromLatin1(START);
    QString operating_;                        // what the file operation under way does, "" for none
    int listings_ = 0;                         // listings under way
    int list_token_ = 0;                       // the newest listing
    std::unique_ptr<QTemporaryDir> scratch_;   // private copies of viewed files
    std::shared_ptr<std::atomic_bool> cancel_; // the transfer under way, if any
    QTimer hide_note_;

    QPushButton* up_btn_ = nullptr;
    QLineEdit* path_edit_ = nullptr;
    QPushButton* reload_btn_ = nullptr;
    QPushButton* pull_btn_ = nullptr;
    QPushButton* push_btn_ = nullptr;
    QPushButton* delete_btn_ = nullptr;
    QTreeWidget* list_ = nullptr;
    // A transfer's progress: what moves, a busy bar and Cancel; then "Transfer cancelled" a while.
    QWidget* transfer_row_ = nullptr;
    QLabel* transfer_label_ = nullptr;
    QProgressBar* transfer_bar_ = nullptr;
    QPushButton* cancel_btn_ = nullptr;
};

} // namespace hd
