#pragma once
// Keys typed into a pane before it can take them (the web terminal's page still loading): each
// is encoded here as the shell reads it, with the modes a new terminal starts in, and kept in
// order until the pane hands them to its shell.
#include <QString>
#include <Qt>
#include <memory>
#include <string>

namespace hd {

class ScreenModel;

class EarlyKeys {
  public:
    EarlyKeys();
    ~EarlyKeys();
    EarlyKeys(const EarlyKeys&) = delete;
    EarlyKeys& operator=(const EarlyKeys&) = delete;

    // Keeps what the key press types; false for a press that types nothing (a bare modifier, a
    // Command combination, copy and paste), which is left to the window.
    bool take(int key, Qt::KeyboardModifiers mods, const QString& text);
    bool empty() const { return bytes_.empty(); }
    // Everything kept, in the order it was typed; forgets it.
    QString release();

  private:
    std::unique_ptr<ScreenModel> modes_; // a fresh terminal's modes, for the encoding
    std::string bytes_;
};

} // namespace hd
