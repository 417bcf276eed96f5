// A flat toolbar button: raised only while the mouse is over it, with a
// word-wrapped caption and a glyph placed beside it by Layout.
#pragma once

#include <QPixmap>
#include <QToolButton>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include "Export.h"

PLOTEK_PUBLIC_BEGIN

enum TExplorerButtonLayout : std::uint8_t { blBitmapTop, blBitmapBottom, blBitmapLeft, blBitmapRight };

enum TExplorerButtonOption : std::uint8_t {
    boMonoDisplay,  // the glyph in grey until the mouse is over the button
    boPopupMark,    // a small mark in the bottom-right corner while raised
};

// A set of TExplorerButtonOption values.
class TExplorerButtonOptions {
public:
    constexpr TExplorerButtonOptions() = default;
    constexpr TExplorerButtonOptions(std::initializer_list<TExplorerButtonOption> options) {
        for (TExplorerButtonOption o : options) bits_ |= Bit(o);
    }
    constexpr bool Contains(TExplorerButtonOption o) const { return (bits_ & Bit(o)) != 0; }
    constexpr bool operator==(const TExplorerButtonOptions&) const = default;

private:
    static constexpr std::uint8_t Bit(TExplorerButtonOption o) { return std::uint8_t(1u << o); }
    std::uint8_t bits_ = 0;
};

class TExplorerButton : public QToolButton {
public:
    explicit TExplorerButton(QWidget* parent = nullptr);
    ~TExplorerButton() override;

    QString Caption() const { return text(); }
    void SetCaption(const QString& caption);
    const QPixmap& Glyph() const { return glyph_; }
    void SetGlyph(const QPixmap& glyph);
    TExplorerButtonLayout Layout() const { return layout_; }
    void SetLayout(TExplorerButtonLayout layout);
    TExplorerButtonOptions Options() const { return options_; }
    void SetOptions(TExplorerButtonOptions options);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool wrap);
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool enabled) { setEnabled(enabled); }

    // Raised on every click (mouse release over the button, or click()).
    std::function<void(void* sender)> OnClick;

    // Where the caption and the glyph go inside the button (exposed for
    // tests and for subclasses that paint more).
    QRect CaptionRect() const;
    QRect GlyphRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int CaptionFlags() const;
    QPixmap ShownGlyph() const;

    QPixmap glyph_;
    TExplorerButtonLayout layout_ = blBitmapTop;
    TExplorerButtonOptions options_;
    bool wordWrap_ = false;
};

PLOTEK_PUBLIC_END
