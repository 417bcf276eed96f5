// The demo's main window: two graphs side by side filled with reproducible
// random points, a strip of random coloured lines above them and a row of
// buttons that feed the print buffer.
#pragma once

#include <QImage>
#include <QPushButton>
#include <QWidget>
#include <functional>

#include "Panel.h"

class TCanvas;
class TPlotek;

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

    void FormCreate();
    void PaintBox1Paint(TPaintBox& sender);

    // One scribble: 51 random lines across a strip of the given size.
    static void DrawScribble(TCanvas& canvas, int width, int height);

protected:
    void resizeEvent(QResizeEvent* event) override;
};
