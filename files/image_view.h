#pragma once
// An image file shown scaled down to fit (never up), with its caption "<kind> · <w>×<h> · <size>".
#include <QImage>
#include <QScrollArea>

class QLabel;

namespace hd {

class ImageView : public QScrollArea {
    Q_OBJECT
  public:
    ImageView(const QString& path, const QByteArray& data, const QString& kind, QWidget* parent = nullptr);
    QString path() const { return path_; }
    QString caption() const { return caption_; }
    bool decoded() const { return !image_.isNull(); }
    void restyle();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void fit();
    QString path_, caption_;
    QImage image_;
    QLabel* label_;
};

} // namespace hd
