/*
 * Passes what the terminal page calls over the web channel on to the terminal that owns the
 * bridge, whose state it also writes directly. Shell output goes the other way, through dataReady,
 * unless outputAddress gave the page an address to request it from.
 */
#include "terminal/web_terminal/terminal_bridge.h"

#include "base/json_io.h"
#include "terminal/terminal_keybindings.h"
#include "terminal/web_terminal/web_terminal.h"

#include <QClipboard>
#include <QGuiApplication>

namespace hd {

TerminalBridge::TerminalBridge(WebTerminal* owner) : QObject(owner), owner_(owner) {}

void TerminalBridge::sendInput(const QString& text) {
    owner_->write(text);
}

void TerminalBridge::setSize(int columns, int rows) {
    owner_->on_size(columns, rows);
}

void TerminalBridge::pageReady() {
    owner_->on_page_ready();
}

// Keys typed before the page had the keyboard go to the shell first; only then do listeners hear
// of the focus.
void TerminalBridge::notifyFocus() {
    owner_->on_page_focus();
    emit owner_->focusGained(owner_);
}

void TerminalBridge::notifyBell() {
    emit owner_->bellRang(owner_);
}

QString TerminalBridge::getKeybindings() {
    Json map = Json::object();
    for (const auto& [combo, command] : load_keybindings())
        map[combo.toStdString()] = command.toStdString();
    return QString::fromStdString(map.dump());
}

// Lowers the terminal's unacknowledged count; once that is at LOW_WATER or below, a paused shell
// is read again.
void TerminalBridge::ack(int bytes) {
    owner_->on_ack(bytes);
}

void TerminalBridge::setModes(bool bracketed_paste, bool alt_screen) {
    owner_->bracketed_paste_ = bracketed_paste;
    if (owner_->alt_screen_ != alt_screen) {
        owner_->alt_screen_ = alt_screen;
        emit owner_->altScreenChanged(alt_screen);
    }
}

void TerminalBridge::copyText(const QString& text) {
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

QString TerminalBridge::clipboardText() {
    return QGuiApplication::clipboard()->text();
}

void TerminalBridge::setSelection(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // An empty text leaves the earlier selection in place.
    if (!text.isEmpty() && clipboard->supportsSelection()) clipboard->setText(text, QClipboard::Selection);
}

QString TerminalBridge::outputAddress() {
    // Handing out an address switches post_output from dataReady to answering requests.
    owner_->pulled_ = !owner_->output_address_.isEmpty();
    return owner_->output_address_;
}

} // namespace hd
