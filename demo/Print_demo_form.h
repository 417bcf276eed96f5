// The demo's main window: two graphs side by side filled with reproducible
// random points, a strip of random coloured lines above them and a row of
// buttons that feed the print buffer.
#pragma once

#include <QImage>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>

#include "Panel.h"

class TCanvas;
class TPlotek;
class TPrintout;

// A control that only paints: OnPaint runs on every paint with the strip's
// canvas. The strip keeps its picture between paints, so each paint draws
// over what is already there.
class TPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit TPaintBox(QWidget* parent = nullptr);
    ~TPaintBox() override;

    std::function<void(TPaintBox& sender)> OnPaint;
    // The canvas of the strip, valid inside OnPaint.
    TCanvas& Canvas() { return *canvas_; }
    const QImage& Image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    std::unique_ptr<TCanvas> canvas_;
};

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    TPanel* Panel3;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button5;
    QPushButton* Button6;
    QPushButton* Button3;
    QPushButton* Button4;
    TPanel* Panel2;
    TPanel* GraphPanel;
    TPaintBox* PaintBox1;
    TPanel* Panel4;
    TPanel* Panel5;
    TPlotek* Plotek1;
    TPlotek* Plotek2;

    // The print buffer the six buttons feed; made by the first of them that
    // needs it (with the printer switched to landscape), released by
    // FormDestroy.
    std::unique_ptr<TPrintout> Printout;

    void FormCreate();
    void FormDestroy();
    void PaintBox1Paint(TPaintBox& sender);
    void Button1Click();  // "Copy Graph1 to buffer"
    void Button2Click();  // "Copy Graph2 to buffer"
    void Button3Click();  // "Clear print buffer"
    void Button4Click();  // "Show print preview"
    void Button5Click();  // "Copy scribble to buffer"
    void Button6Click();  // "Try me too"

    // One scribble: 51 random lines across a strip of the given size.
    static void DrawScribble(TCanvas& canvas, int width, int height);

    // The buffer, made on first use; EPrinter after FormDestroy.
    TPrintout& Buffer();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The graph's picture through the clipboard onto a page.
    void CopyGraph(TPlotek& graph, std::int32_t page, double x, double y);

    bool bufferReleased_ = false;
};
