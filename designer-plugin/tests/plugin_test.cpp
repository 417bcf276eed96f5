// The Designer plugin as Qt Designer and QUiLoader use it: loaded from its
// file, it makes graphs (in the design state only once initialised, as
// Designer does), and a .ui file with stored settings loads into a graph
// that has them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPluginLoader>
#include <QUiLoader>
#include <QWidget>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>
#include <memory>

namespace {

QDesignerCustomWidgetInterface* Plugin() {
    static QPluginLoader loader(QStringLiteral(PLOTEK_PLUGIN_FILE));
    QObject* instance = loader.instance();
    EXPECT_NE(instance, nullptr) << loader.errorString().toStdString();
    return qobject_cast<QDesignerCustomWidgetInterface*>(instance);
}

// Dark pixels in the legend box (left 10, top 10, 180 x 20 by default).
int LegendInk(QWidget& graph) {
    const QImage image = graph.grab().toImage();
    int n = 0;
    for (int y = 12; y < 28; ++y)
        for (int x = 12; x < 188; ++x) n += qGray(image.pixel(x, y)) < 128;
    return n;
}

// Dark pixels around the middle of the plot, where the panel draws its caption.
int CaptionInk(QWidget& graph) {
    const QImage image = graph.grab().toImage();
    int n = 0;
    for (int y = 80; y < 110; ++y)
        for (int x = 70; x < 160; ++x) n += qGray(image.pixel(x, y)) < 100;
    return n;
}

TEST(DesignerPluginTest, LoadsAndMakesGraphs) {
    QDesignerCustomWidgetInterface* plugin = Plugin();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->name(), "TPlotek");
    EXPECT_EQ(plugin->includeFile(), "plotek/Plotek.h");
    EXPECT_FALSE(plugin->isContainer());
    EXPECT_TRUE(plugin->domXml().contains("<widget class=\"TPlotek\""));
    EXPECT_FALSE(plugin->icon().isNull());

    // Before initialisation (QUiLoader): a running graph with its defaults.
    std::unique_ptr<QWidget> running(plugin->createWidget(nullptr));
    ASSERT_NE(running, nullptr);
    EXPECT_STREQ(running->metaObject()->className(), "TPlotek");
    EXPECT_FALSE(running->property("designing").toBool());
    EXPECT_EQ(running->property("titleText").toString(), "Plotek 2.30");
    EXPECT_EQ(running->property("xAxisMax").toDouble(), 1.0);
    EXPECT_EQ(running->property("y2AxisShowAxis").toBool(), false);

    // Inside Designer: the design state, so the legend shows its three sample
    // entries although the graph has no series.
    plugin->initialize(nullptr);
    EXPECT_TRUE(plugin->isInitialized());
    std::unique_ptr<QWidget> designing(plugin->createWidget(nullptr));
    EXPECT_TRUE(designing->property("designing").toBool());
    running->setProperty("legendVisible", true);
    designing->setProperty("legendVisible", true);
    EXPECT_GT(LegendInk(*designing), LegendInk(*running) + 20);

    // The design-time caption, in the middle of the plot, is the name Designer
    // gives the widget after making it.
    running->setObjectName("plotek1");
    designing->setObjectName("plotek1");
    EXPECT_EQ(CaptionInk(*running), 0);
    EXPECT_GT(CaptionInk(*designing), 10);
}

TEST(DesignerPluginTest, PropertiesGoThroughTheSetters) {
    std::unique_ptr<QWidget> graph(Plugin()->createWidget(nullptr));
    // Assigning a range switches automatic sizing off, as SetMax does.
    graph->setProperty("xAxisAutoSizing", true);
    graph->setProperty("xAxisMax", 5.0);
    EXPECT_FALSE(graph->property("xAxisAutoSizing").toBool());
    // Title text is cut to 255 characters.
    graph->setProperty("titleText", QString(300, 'a'));
    EXPECT_EQ(graph->property("titleText").toString().size(), 255);
    graph->setProperty("gridColor", QColor(10, 20, 30));
    EXPECT_EQ(graph->property("gridColor").value<QColor>(), QColor(10, 20, 30));
    QFont font(QStringLiteral("Liberation Serif"));
    font.setPixelSize(15);
    font.setBold(true);
    graph->setProperty("titleFont", font);
    const QFont back = graph->property("titleFont").value<QFont>();
    EXPECT_EQ(back.family(), "Liberation Serif");
    EXPECT_EQ(back.pixelSize(), 15);
    EXPECT_TRUE(back.bold());
    // The interaction and display switches: off by default, and each one
    // is its own setting.
    const char* switches[] = {"wheelZoom", "panAllowed", "showCursorReadout", "usePalette", "antialiased",
                              "deferredRepaint"};
    for (const char* name : switches) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(graph->property(name).toBool());
        EXPECT_TRUE(graph->setProperty(name, true));
        for (const char* other : switches) EXPECT_EQ(graph->property(other).toBool(), other == name) << other;
        graph->setProperty(name, false);
        EXPECT_FALSE(graph->property(name).toBool());
    }
}

TEST(DesignerPluginTest, UiFileLoadsWithItsStoredSettings) {
    QUiLoader loader;
    loader.clearPluginPaths();
    loader.addPluginPath(QStringLiteral(PLOTEK_PLUGIN_DIR));
    ASSERT_TRUE(loader.availableWidgets().contains("TPlotek"));
    QFile file(QStringLiteral(PLOTEK_TEST_UI));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    std::unique_ptr<QWidget> form(loader.load(&file));
    ASSERT_NE(form, nullptr) << loader.errorString().toStdString();
    QWidget* graph = form->findChild<QWidget*>("graph");
    ASSERT_NE(graph, nullptr);
    EXPECT_STREQ(graph->metaObject()->className(), "TPlotek");
    EXPECT_FALSE(graph->property("designing").toBool());
    EXPECT_EQ(graph->geometry(), QRect(10, 10, 400, 300));
    EXPECT_EQ(graph->property("titleText").toString(), "Stored title");
    EXPECT_EQ(graph->property("backgroundColor").value<QColor>(), QColor(255, 255, 224));
    EXPECT_TRUE(graph->property("legendVisible").toBool());
    EXPECT_EQ(graph->property("xAxisTitle").toString(), "Time (s)");
    EXPECT_EQ(graph->property("xAxisMin").toDouble(), 10.0);
    EXPECT_EQ(graph->property("xAxisMax").toDouble(), 20.0);
    EXPECT_EQ(graph->property("xAxisStepSize").toDouble(), 2.5);
    EXPECT_FALSE(graph->property("xAxisAutoStepping").toBool());
    EXPECT_TRUE(graph->property("yAxisLogScale").toBool());
    EXPECT_EQ(graph->property("yAxisMax").toDouble(), 1000.0);
    // Stored after the range, so it stays on.
    EXPECT_TRUE(graph->property("yAxisAutoSizing").toBool());
    // Settings not in the file keep their defaults.
    EXPECT_EQ(graph->property("yAxisTitle").toString(), "Y axis");
    EXPECT_TRUE(graph->property("wheelZoom").toBool());
    EXPECT_TRUE(graph->property("panAllowed").toBool());
    EXPECT_FALSE(graph->property("usePalette").toBool());
    // The stored background is what the graph paints.
    EXPECT_EQ(graph->grab().toImage().pixelColor(100, 100), QColor(255, 255, 224));
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
