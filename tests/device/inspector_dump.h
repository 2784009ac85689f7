#pragma once
// A view-hierarchy dump in the device's own format, and a PNG still, for the inspector tests.
#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace hd::test {

// A checkout screen as `uiautomator dump` writes it: a frame, a toolbar, a list row holding an
// unnamed icon inside a named button, and a Compose node with a test tag exposed as its id.
inline const char* const DUMP =
    "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>"
    "<hierarchy rotation=\"0\">"
    "<node index=\"0\" text=\"\" resource-id=\"\" class=\"android.widget.FrameLayout\" "
    "package=\"com.shop.app\" content-desc=\"\" checkable=\"false\" checked=\"false\" clickable=\"false\" "
    "enabled=\"true\" focusable=\"false\" focused=\"false\" scrollable=\"false\" long-clickable=\"false\" "
    "password=\"false\" selected=\"false\" bounds=\"[0,0][1080,2400]\">"
    "<node index=\"0\" text=\"\" resource-id=\"android:id/content\" class=\"android.widget.FrameLayout\" "
    "package=\"com.shop.app\" content-desc=\"\" clickable=\"false\" enabled=\"true\" scrollable=\"false\" "
    "bounds=\"[0,0][1080,2400]\">"
    "<node index=\"0\" text=\"Cart\" resource-id=\"com.shop.app:id/toolbar_title\" "
    "class=\"android.widget.TextView\" package=\"com.shop.app\" content-desc=\"\" clickable=\"false\" "
    "enabled=\"true\" scrollable=\"false\" bounds=\"[40,60][400,160]\" />"
    "<node index=\"1\" text=\"\" resource-id=\"com.shop.app:id/list\" "
    "class=\"androidx.recyclerview.widget.RecyclerView\" "
    "package=\"com.shop.app\" content-desc=\"\" clickable=\"false\" enabled=\"true\" scrollable=\"true\" "
    "bounds=\"[0,200][1080,2000]\">"
    "<node index=\"0\" text=\"\" resource-id=\"\" class=\"android.widget.LinearLayout\" "
    "package=\"com.shop.app\" "
    "content-desc=\"\" clickable=\"true\" enabled=\"true\" scrollable=\"false\" bounds=\"[0,200][1080,400]\">"
    "<node index=\"0\" text=\"Check out\" resource-id=\"com.shop.app:id/btn_checkout\" "
    "class=\"android.widget.Button\" package=\"com.shop.app\" content-desc=\"\" clickable=\"true\" "
    "enabled=\"false\" scrollable=\"false\" bounds=\"[100,220][500,380]\">"
    "<node index=\"0\" text=\"\" resource-id=\"\" class=\"android.widget.ImageView\" "
    "package=\"com.shop.app\" "
    "content-desc=\"\" clickable=\"false\" enabled=\"true\" scrollable=\"false\" "
    "bounds=\"[120,260][200,340]\" />"
    "</node>"
    "</node>"
    "</node>"
    "<node index=\"2\" text=\"\" resource-id=\"promo_banner\" class=\"android.view.View\" "
    "package=\"com.shop.app\" "
    "content-desc=\"Summer &amp; sale\" clickable=\"false\" enabled=\"true\" scrollable=\"false\" "
    "bounds=\"[0,2000][1080,2400]\" />"
    "</node>"
    "</node>"
    "</hierarchy>";

// A w×h PNG, each pixel coloured by its position (so a crop shows where it came from).
inline QByteArray png(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256 + y / 256) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace hd::test
