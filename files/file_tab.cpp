/*
 * Shows one document as a status page, then as an editor, an image or a notice, under a banner for
 * disk changes and read-only text. The document drives it by signals: loaded leads to
 * show_content, loadFailed to show_failure, and changes of disk state, read-only state or edits to
 * update_banner, while the banner's buttons call back into the document. content_ stays null until
 * the first successful load, and code_ is set only while content_ is an editor; the other methods
 * decide by these two.
 */
#include "files/file_tab.h"

#include "base/palette.h"
#include "files/binary_view.h"
#include "files/code_edit.h"
#include "files/file_names.h"
#include "files/file_sniff.h"
#include "files/image_view.h"
#include "files/line_diff.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace hd {
namespace {

QPushButton* banner_button(const QString& text, const QString& name, const QString& tip) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setCursor(Qt::PointingHandCursor);
    // Clicking a banner button leaves the focus, and so the typing, in the editor.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace

FileTab::FileTab(EditorDocument* document, QWidget* parent) : QWidget(parent), file_(document) {
    // The tab owns the document, not the editor, so replacing the view leaves the document alive.
    file_->setParent(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    banner_ = new QWidget;
    banner_->setObjectName(QStringLiteral("fileBanner"));
    auto* row = new QHBoxLayout(banner_);
    row->setContentsMargins(10, 5, 8, 5);
    row->setSpacing(6);
    banner_text_ = new QLabel;
    banner_text_->setObjectName(QStringLiteral("bannerText"));
    banner_text_->setWordWrap(true);
    reload_ = banner_button(QStringLiteral("Reload"), QStringLiteral("bannerReload"),
                            QStringLiteral("Show the file as its disk holds it now; your edits are dropped"));
    keep_ = banner_button(QStringLiteral("Keep mine"), QStringLiteral("bannerKeep"),
                          QStringLiteral("Keep the text on show; the next save writes it over the file"));
    compare_ = banner_button(QStringLiteral("Compare"), QStringLiteral("bannerCompare"),
                             QStringLiteral("See what differs between the disk and the text on show"));
    edit_ = banner_button(QStringLiteral("Edit anyway"), QStringLiteral("bannerEdit"),
                          QStringLiteral("Allow typing; bytes you do not touch are saved as they are"));
    row->addWidget(banner_text_, 1);
    for (QPushButton* b : {reload_, keep_, compare_, edit_})
        row->addWidget(b);
    layout->addWidget(banner_);

    body_ = new QStackedWidget;
    status_page_ = new QWidget;
    auto* status_layout = new QVBoxLayout(status_page_);
    status_ =
        new QLabel(file_->state() == EditorDocument::State::Waiting
                       ? QStringLiteral("%1 is read once its host is connected.").arg(file_name_of(path()))
                       : QStringLiteral("Loading %1…").arg(file_name_of(path())));
    status_->setObjectName(QStringLiteral("tabStatus"));
    status_->setAlignment(Qt::AlignCenter);
    status_->setWordWrap(true);
    retry_ = new QPushButton(QStringLiteral("Try again"));
    retry_->setObjectName(QStringLiteral("tabRetry"));
    retry_->hide();
    status_layout->addStretch(1);
    status_layout->addWidget(status_);
    status_layout->addWidget(retry_, 0, Qt::AlignCenter);
    status_layout->addStretch(1);
    body_->addWidget(status_page_);
    layout->addWidget(body_, 1);

    connect(reload_, &QPushButton::clicked, file_, &EditorDocument::reload);
    connect(keep_, &QPushButton::clicked, file_, &EditorDocument::keep_mine);
    connect(compare_, &QPushButton::clicked, this, &FileTab::compare);
    connect(edit_, &QPushButton::clicked, file_, &EditorDocument::allow_editing);
    connect(retry_, &QPushButton::clicked, this, [this] {
        // Set before load, so that a failure reported from within load would not be overwritten by
        // this text.
        status_->setText(QStringLiteral("Loading %1…").arg(file_name_of(path())));
        retry_->hide();
        file_->load();
    });
    connect(file_, &EditorDocument::loaded, this, &FileTab::show_content);
    connect(file_, &EditorDocument::loading, this, [this] {
        // During a reload the old content stays on show until loaded arrives.
        if (content_) return;
        status_->setText(QStringLiteral("Loading %1…").arg(file_name_of(path())));
        retry_->hide();
    });
    connect(file_, &EditorDocument::loadFailed, this,
            [this](EditorDocument*, const QString& message) { show_failure(message); });
    connect(file_, &EditorDocument::diskChanged, this, &FileTab::update_banner);
    connect(file_, &EditorDocument::readOnlyChanged, this, &FileTab::update_banner);
    connect(file_, &EditorDocument::modifiedChanged, this, &FileTab::update_banner);
    update_banner();
    restyle();
    // A document that was Ready before the connections above were made is shown from here, without
    // waiting for loaded.
    if (file_->state() == EditorDocument::State::Ready) show_content();
}

// Never null, so callers can focus it before the file is read: until the first content exists it
// is the status page.
QWidget* FileTab::view() const {
    return content_ ? content_ : status_page_;
}

QString FileTab::banner_text() const {
    // isHidden tells whether the banner itself was hidden; isVisible would also be false for a tab
    // in the background.
    return banner_->isHidden() ? QString() : banner_text_->text();
}

QString FileTab::status_text() const {
    return status_->text();
}

void FileTab::show_content() {
    // A text file keeps its code view across reloads (the view follows its document); an image
    // or notice is made again from the new bytes.
    if (code_ && file_->shape() == EditorDocument::Shape::Text) {
        update_banner();
        return;
    }
    QWidget* old = content_;
    // Cleared first, because the image and notice cases do not set it and it would go on pointing
    // to the old editor.
    code_ = nullptr;
    switch (file_->shape()) {
    case EditorDocument::Shape::Text:
        code_ = new CodeEdit(file_);
        code_->set_font_px(font_px_);
        content_ = code_;
        break;
    case EditorDocument::Shape::Image:
        content_ = new ImageView(path(), file_->bytes(), image_kind(file_->bytes()));
        break;
    default:
        content_ = new BinaryView(path(), file_->size_on_disk());
        break;
    }
    body_->addWidget(content_);
    body_->setCurrentWidget(content_);
    if (old) {
        body_->removeWidget(old);
        old->deleteLater();
    }
    // A line asked for while the file was loading is used once, then cleared, so a later view does
    // not jump again. This comes before viewChanged, so that EditorPane reports the caret at its
    // final place.
    if (code_ && pending_line_ > 0) {
        code_->go_to_line(pending_line_);
        pending_line_ = 0;
    }
    update_banner();
    emit viewChanged(this);
}

// Connected in the constructor, so it runs before the loadFailed handler EditorPane adds later; a
// tab the pane keeps already carries its message and Try again.
void FileTab::show_failure(const QString& message) {
    if (content_) return; // a reload that failed: the text on show stays
    status_->setText(message);
    retry_->setVisible(true);
}

void FileTab::go_to_line(int line) {
    if (line <= 0) return;
    if (code_) {
        code_->go_to_line(line);
        code_->setFocus();
    } else {
        // There is no editor yet; show_content uses the line when one is made. A second request
        // before that replaces the first.
        pending_line_ = line;
    }
}

// Disk news outranks the read-only reason, and the state picks the buttons: Changed offers Reload,
// Keep mine and, for text, Compare; Deleted offers only Keep mine, as there is nothing to reload
// or compare; Same offers Edit anyway where the document allows it. An empty text hides the
// banner.
void FileTab::update_banner() {
    const QString name = file_name_of(path());
    QString text;
    bool disk = false;
    switch (file_->on_disk()) {
    case EditorDocument::OnDisk::Changed:
        text = QStringLiteral("%1 changed on disk.").arg(name);
        disk = true;
        break;
    case EditorDocument::OnDisk::Deleted:
        text = QStringLiteral("%1 was deleted on disk. Keep mine, and a save writes it again.").arg(name);
        disk = true;
        break;
    case EditorDocument::OnDisk::Same:
        text = file_->read_only_reason();
        break;
    }
    banner_text_->setText(text);
    reload_->setVisible(disk && file_->on_disk() == EditorDocument::OnDisk::Changed);
    compare_->setVisible(disk && file_->on_disk() == EditorDocument::OnDisk::Changed &&
                         file_->shape() == EditorDocument::Shape::Text);
    keep_->setVisible(disk);
    edit_->setVisible(!disk && file_->can_allow_editing());
    banner_->setVisible(!text.isEmpty());
}

void FileTab::compare() {
    // Taken at the click, so typing while the disk is being read does not alter the comparison.
    const QString mine = file_->text() ? EditorDocument::plain_text(file_->text()) : QString();
    QPointer<FileTab> guard(this);
    file_->read_disk_text([guard, mine](const QString& disk, const QString& error) {
        if (!guard) return;
        // A child of the tab, so it goes when the tab does. It is opened with show, which does not
        // block, and WA_DeleteOnClose frees it once closed.
        auto* dialog = new QDialog(guard);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setObjectName(QStringLiteral("compareDialog"));
        dialog->setWindowTitle(QStringLiteral("%1: on disk and yours").arg(file_name_of(guard->path())));
        dialog->resize(760, 560);
        auto* layout = new QVBoxLayout(dialog);
        auto* view = new QPlainTextEdit;
        view->setObjectName(QStringLiteral("compareText"));
        view->setReadOnly(true);
        view->setLineWrapMode(QPlainTextEdit::NoWrap);
        QFont mono(QStringLiteral("DejaVu Sans Mono"));
        mono.setStyleHint(QFont::Monospace);
        view->setFont(mono);
        // A failed read puts its error where the diff would be; an empty diff means equal texts.
        const QString diff =
            error.isEmpty() ? unified_diff(disk, mine, QStringLiteral("on disk"), QStringLiteral("yours"))
                            : error;
        view->setPlainText(diff.isEmpty() ? QStringLiteral("The disk holds the same text as yours.") : diff);
        layout->addWidget(view, 1);
        auto* buttons = new QDialogButtonBox;
        QPushButton* reload = buttons->addButton(QStringLiteral("Reload"), QDialogButtonBox::DestructiveRole);
        QPushButton* keep = buttons->addButton(QStringLiteral("Keep mine"), QDialogButtonBox::AcceptRole);
        buttons->addButton(QDialogButtonBox::Close);
        QObject::connect(reload, &QPushButton::clicked, dialog, [guard, dialog] {
            if (guard) guard->file()->reload();
            dialog->close();
        });
        QObject::connect(keep, &QPushButton::clicked, dialog, [guard, dialog] {
            if (guard) guard->file()->keep_mine();
            dialog->close();
        });
        // Close has the reject role, so it arrives as rejected; Reload and Keep mine act through
        // their own clicks.
        QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
        layout->addWidget(buttons);
        dialog->show();
    });
}

void FileTab::set_font_px(int px) {
    // Kept for an editor made later: show_content passes it on.
    font_px_ = px;
    if (code_) code_->set_font_px(px);
}

void FileTab::restyle() {
    const CodeColors& c = editor_colors();
    const Colors& p = colors();
    setStyleSheet(
        QStringLiteral(
            "FileTab { background: %1; } #tabStatus { color: %2; font-size: 12px; }"
            "#fileBanner { background: %3; border-bottom: 1px solid %4; }"
            "#bannerText { color: %5; font-size: 11px; }"
            "#fileBanner QPushButton, #tabRetry { color: %5; background: transparent; border: 1px solid %4;"
            " border-radius: 3px; padding: 1px 8px; font-size: 10px; }"
            "#fileBanner QPushButton:hover, #tabRetry:hover { background: %6; }")
            .arg(c.BG, c.MUTED, c.CHROME, c.BORDER, c.FG, p.SURFACE_HOVER));
    // qobject_cast gives null for a null content_ or another class, so a line that does not fit
    // the view does nothing, nor do all three before the first load.
    if (auto* e = qobject_cast<CodeEdit*>(content_)) e->apply_theme();
    if (auto* i = qobject_cast<ImageView*>(content_)) i->restyle();
    if (auto* b = qobject_cast<BinaryView*>(content_)) b->restyle();
}

} // namespace hd
