#pragma once
// The windows are laid out in pixels of the screen they were designed on (120
// pixels per inch for the main window and the message dialog, 96 for the
// report window) and scaled to the screen they show on when they are created.

#include <QFont>
#include <QMargins>
#include <QRect>
#include <QString>
#include <QWidget>
#include <QWindow>

namespace zel {

class DesignScale {
public:
    // The scale from designPpi to the logical resolution of widget's screen.
    DesignScale(const QWidget& widget, int designPpi)
        : factor_(static_cast<double>(widget.logicalDpiY()) / designPpi)
    {
    }

    int operator()(int designed) const { return qRound(designed * factor_); }
    QRect rect(int left, int top, int width, int height) const
    {
        return {(*this)(left), (*this)(top), (*this)(width), (*this)(height)};
    }
    QFont font(const QString& family, int designedPixels) const
    {
        QFont result(family);
        result.setPixelSize((*this)(designedPixels));
        return result;
    }

private:
    double factor_;
};

// The frame the platform puts around a top-level window, known before the
// window is first shown (creating the native window asks the platform).
inline QMargins frameMargins(QWidget& window)
{
    window.winId();
    return window.windowHandle()->frameMargins();
}

} // namespace zel
