// The bottom bar's "Save..." and "Load...": the graph's settings go to a
// file and come back, failures show in the status line and change nothing,
// cancelling does nothing.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "DesignerFixture.h"

namespace {

class DesignerSettingsFile : public Designer {
protected:
    void SetUp() override {
        Designer::SetUp();
        ASSERT_TRUE(dir.isValid());
    }
    void OpenWithPath(const QString& path) {
        Open();
        chosen = path;
        editor->ChooseSettingsFile = [this](bool save) {
            asked << save;
            return chosen;
        };
    }
    QString File(const char* name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    QString chosen;
    QList<bool> asked;
};

TEST_F(DesignerSettingsFile, SaveThenLoadRestoresTheGraphAndThePages) {
    AddSeries(1, 4);
    graph.Series(1).SetRegressionType(rt_Quadratic);
    graph.Series(1).SetQcRules(qc_1_3s);
    OpenWithPath(File("graph.json"));
    Type(editor->Edit1, "Saved title");
    editor->SaveButton->click();
    EXPECT_EQ(asked, QList<bool>{true});
    ASSERT_TRUE(QFile::exists(File("graph.json")));
    EXPECT_TRUE(editor->StatusLine->text().isEmpty());

    Type(editor->Edit1, "Changed");
    graph.Series(1).SetRegressionType(rt_Linear);
    graph.Appearance().SetShowTicks(false);
    graph.Series(1).SetQcRules(0);
    graph.SetWheelZoom(true);
    editor->LoadButton->click();
    EXPECT_EQ(asked, (QList<bool>{true, false}));
    EXPECT_EQ(graph.Appearance().GraphTitle(), "Saved title");
    EXPECT_TRUE(graph.Appearance().ShowTicks());
    // The pages show the loaded settings.
    EXPECT_EQ(editor->Edit1->text(), "Saved title");
    EXPECT_TRUE(editor->CheckBox6->isChecked());
    ASSERT_NE(editor->CurrentSeries, nullptr);
    EXPECT_EQ(editor->CurrentSeries->RegressionType(), rt_Quadratic);
    EXPECT_EQ(editor->ComboBox12->currentIndex(), int(rt_Quadratic));
    EXPECT_FALSE(editor->WheelZoomCheck->isChecked());
    EXPECT_TRUE(editor->RuleChecks[1]->isChecked());
    EXPECT_TRUE(editor->Live);
    EXPECT_TRUE(TestMessages().isEmpty());
}

TEST_F(DesignerSettingsFile, FailuresShowInTheStatusLineAndChangeNothing) {
    QFile junk(File("junk.json"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a settings file");
    junk.close();
    graph.Appearance().SetGraphTitle("Kept");
    OpenWithPath(File("junk.json"));
    editor->show();
    editor->LoadButton->click();
    EXPECT_EQ(graph.Appearance().GraphTitle(), "Kept");
    EXPECT_FALSE(editor->StatusLine->text().isEmpty());
    EXPECT_TRUE(editor->StatusLine->isVisible());
    EXPECT_TRUE(TestMessages().isEmpty());  // no message box

    // A save into a folder that does not exist.
    chosen = File("no/such/folder/graph.json");
    editor->SaveButton->click();
    EXPECT_FALSE(QFile::exists(chosen));
    const QString saveError = editor->StatusLine->text();
    EXPECT_FALSE(saveError.isEmpty());

    // A save that works clears the message; cancelling does nothing.
    chosen = File("good.json");
    editor->SaveButton->click();
    EXPECT_TRUE(editor->StatusLine->text().isEmpty());
    EXPECT_FALSE(editor->StatusLine->isVisible());
    chosen.clear();
    paints = 0;
    editor->LoadButton->click();
    EXPECT_EQ(paints, 0);
    EXPECT_EQ(graph.Appearance().GraphTitle(), "Kept");
    EXPECT_TRUE(TestMessages().isEmpty());
}

// The default seam runs the platform's file dialog; a queued answer picks
// the file.
TEST_F(DesignerSettingsFile, TheFileDialogChoosesTheFile) {
    Open();
    editor->show();
    const QString path = File("dialog.json");
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        d->selectFile(path);
        static_cast<QDialog*>(d)->accept();  // checks the file as the Save button does
    });
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    editor->SaveButton->click();
    EXPECT_TRUE(QFile::exists(path));
    // Cancelled: nothing loaded, nothing shown.
    QTimer::singleShot(0, [] {
        if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) d->reject();
    });
    editor->LoadButton->click();
    EXPECT_TRUE(editor->StatusLine->text().isEmpty());
    EXPECT_TRUE(TestMessages().isEmpty());
}

}  // namespace
