/*
 * Decides once per process whether Qt Quick should draw with its own software renderer, by asking
 * a throwaway OpenGL context for its renderer name. It has to run before the first Qt Quick
 * window.
 */
#include "terminal/web_terminal/web_scene.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace hd {

bool is_software_gl(const QString& renderer) {
    const QString r = renderer.toLower();
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "swiftshader", "software rasterizer"})
        if (r.contains(QLatin1String(name))) return true;
    return false;
}

bool prefer_software_scene_on_software_gl() {
    static bool asked = false;
    if (asked) return false;
    // Set before the checks, so an early return uses up the one look too.
    asked = true;
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND"))
        return false;
    for (QWindow* w : QGuiApplication::allWindows())
        if (qobject_cast<QQuickWindow*>(w)) return false; // too late: windows keep their renderer
    QString renderer;
    {
        QOpenGLContext context;
        QOffscreenSurface surface;
        surface.create();
        if (context.create() && context.makeCurrent(&surface)) {
            const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
            // A null name becomes empty, the same as when no context could be made.
            renderer = QString::fromLatin1(name ? name : "");
            context.doneCurrent();
        }
    }
    // An empty name counts as no usable OpenGL and also switches to software.
    if (!renderer.isEmpty() && !is_software_gl(renderer)) return false;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return true;
}

} // namespace hd
