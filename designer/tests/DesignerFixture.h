// The designer on a live graph, for the designer suites: the platform
// dialogs are answered by the test, and OnPaintEnd counts the repaints.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QTest>
#include <memory>
#include <optional>

#include "Plotek.h"
#include "Plotekeditor.h"
#include "testing/TestSupport.h"

class Designer : public ::testing::Test {
protected:
    void SetUp() override {
        TestMessages().clear();
        graph.resize(400, 300);
        graph.OnPaintEnd = [this](void*, TCanvas*) { ++paints; };
    }

    // Opens the designer on the graph as showing it does; counts from zero.
    void Open() {
        editor = std::make_unique<TPlotekEdit>();
        editor->Graph = &graph;
        editor->ChooseColor = [this](TColor) { return chosenColor; };
        editor->ChooseFont = [this](const TFont&) { return chosenFont; };
        editor->Confirm = [this](const QString& q) {
            questions << q;
            return confirmAnswer;
        };
        editor->AskYesNo = [this](const QString& q) {
            questions << q;
            return confirmAnswer;
        };
        paints = 0;
        editor->FormShow();
    }

    void AddSeries(int number, int points) {
        TSeries& s = graph.Series(number);
        s.SetHoldUpdates(true);
        for (int i = 0; i < points; ++i) s.AddPoint(i, i * number);
        s.SetHoldUpdates(false);
        s.SetName(QString("S%1").arg(number).toStdString());
    }

    // Types text into a box as the user does, replacing what it shows, and
    // presses Enter, which applies it.
    static void Type(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        else
            QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    template <class W>
    W* Find(const char* name) {
        W* w = editor->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    TPlotek graph;
    std::unique_ptr<TPlotekEdit> editor;
    int paints = 0;
    std::optional<TColor> chosenColor;
    std::optional<TFont> chosenFont;
    bool confirmAnswer = true;
    QStringList questions;
};

