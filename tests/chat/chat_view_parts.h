/*
 * Gives view tests typed pointers to the pieces of a ChatView. Each helper passes a widget type
 * and an object name to find_part, so both must match what the view sets: renaming an object or
 * changing its class there means changing it here too. The helpers keep no state and look the part
 * up again on every call. They take the view as const yet return pointers through which a test can
 * click, type or change the part.
 */
#pragma once
// A chat view's parts, found by their object names the way a style sheet or a user's eye finds
// them, for tests that drive the view.
#include "chat/busy_indicator.h"
#include "chat/chat_feed.h"
#include "chat/chat_input.h"
#include "chat/chat_view.h"
#include "chat/feed_drawer.h"
#include "chat/history_view.h"
#include "chat/live_answer.h"
#include "tests/support/find_part.h"

#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStringListModel>
#include <QToolButton>

namespace hd::test {

inline ChatInput* chat_input(const ChatView& v) {
    return find_part<ChatInput>(v, "chatInput");
}
inline ChatFeed* chat_feed(const ChatView& v) {
    return find_part<ChatFeed>(v, "chatFeed");
}
inline FeedDrawer* chat_drawer(const ChatView& v) {
    return find_part<FeedDrawer>(v, "chatDrawer");
}
inline LiveAnswer* chat_live(const ChatView& v) {
    return find_part<LiveAnswer>(v, "chatLive");
}
// This name has no "chat" prefix, unlike the others here.
inline HistoryView* chat_history(const ChatView& v) {
    return find_part<HistoryView>(v, "historyView");
}
inline QStackedWidget* chat_stack(const ChatView& v) {
    return find_part<QStackedWidget>(v, "chatStack");
}
inline QLabel* chat_status(const ChatView& v) {
    return find_part<QLabel>(v, "chatStatus");
}
inline QLabel* chat_meter(const ChatView& v) {
    return find_part<QLabel>(v, "chatMeter");
}
inline BusyIndicator* busy_dots(const ChatView& v) {
    return find_part<BusyIndicator>(v, "chatBusy");
}
// The four chip buttons share the type QToolButton, so only the object name tells them apart.
inline QToolButton* mode_chip_button(const ChatView& v) {
    return find_part<QToolButton>(v, "chatMode");
}
inline QToolButton* model_chip_button(const ChatView& v) {
    return find_part<QToolButton>(v, "chatModel");
}
inline QToolButton* tools_chip_button(const ChatView& v) {
    return find_part<QToolButton>(v, "chatTools");
}
inline QToolButton* shotmode_chip_button(const ChatView& v) {
    return find_part<QToolButton>(v, "chatShotMode");
}
inline QWidget* attach_bar(const ChatView& v) {
    return find_part<QWidget>(v, "chatAttachBar");
}
// The pending attachments' chips in order, then a stretch.
inline QHBoxLayout* attach_row(const ChatView& v) {
    // The bar must exist, as its layout is read straight away. The cast gives null if that layout
    // is missing or isn't a QHBoxLayout.
    return qobject_cast<QHBoxLayout*>(attach_bar(v)->layout());
}
// A model, not a widget: it is found by name just the same, since object names belong to QObject.
inline QStringListModel* command_model(const ChatView& v) {
    return find_part<QStringListModel>(v, "chatCommands");
}
inline QCompleter* chat_completer(const ChatView& v) {
    return find_part<QCompleter>(v, "chatCompleter");
}
inline QPushButton* history_button(const ChatView& v) {
    return find_part<QPushButton>(v, "chatHistoryButton");
}
inline QPushButton* attach_button(const ChatView& v) {
    return find_part<QPushButton>(v, "chatAttachButton");
}
inline QPushButton* shot_button(const ChatView& v) {
    return find_part<QPushButton>(v, "chatShotButton");
}
inline QPushButton* send_button(const ChatView& v) {
    return find_part<QPushButton>(v, "chatSend");
}

} // namespace hd::test
