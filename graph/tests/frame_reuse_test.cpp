// The on-screen frame is drawn once and reused while only the data change.
// Whatever changed, the picture must be the one drawn with the frame drawn
// afresh, pixel for pixel: every setting changed alone (from the defaults and
// from a graph with everything changed), data that move auto-sized axes,
// resizes, the palette, the locale, the canvas state an end-of-paint handler
// leaves, repaints from inside handlers, and a graph at device pixel ratio 2.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PaintTestSupport.h"
#include "SettingsFixture.h"

namespace {

std::string FirstDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.devicePixelRatio() != b.devicePixelRatio()) return "the images differ in size";
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QString::asprintf("first difference at (%d, %d)", x, y).toStdString();
    return "no difference";
}

// Paints with the frame reused where it holds, then with the frame drawn
// afresh: the two pictures must be the same. The first paint settles what
// a paint may still change (a date axis moving to a coarser tick type).
void ExpectSameAsFreshFrame(TPlotek& g, const std::string& what) {
    g.Paint();
    g.Paint();
    const QImage reused = g.Image().copy();
    TPlotek::SetFrameReuse(false);
    g.Paint();
    TPlotek::SetFrameReuse(true);
    EXPECT_TRUE(reused == g.Image()) << what << ": " << FirstDifference(reused, g.Image());
}

// Series 1 and 2 (on the second Y axis) with points, a visible legend
// showing both, axes sized to the data.
std::unique_ptr<TPlotek> MakeDataGraph() {
    auto g = std::make_unique<TPlotek>();
    g->resize(320, 240);
    TSeries& s1 = g->Series(1);
    TSeries& s2 = g->Series(2);
    s2.SetYAxis(g->YAxis_Second());
    g->YAxis_Second().SetShowAxis(true);
    for (int i = 0; i < 40; ++i) {
        s1.AddPoint(i, 10 + 8 * std::sin(i * 0.3));
        s2.AddPoint(i, 25 + 15 * std::cos(i * 0.7));
    }
    s1.SetLegendStatus(lg_PointsAndLines);
    s2.SetLegendStatus(lg_WithLine);
    g->Legend().Setvisible(true);
    for (TAxis* a : {&g->XAxis(), &g->YAxis(), &g->YAxis_Second()}) a->SetAutoSizing(true);
    g->Paint();
    return g;
}

// --- every setting alone ------------------------------------------------------

using Path = std::vector<QString>;

// The path of every setting in a settings document, series by position.
void CollectLeaves(const QJsonValue& v, Path& path, std::vector<Path>& out) {
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            path.push_back(it.key());
            CollectLeaves(*it, path, out);
            path.pop_back();
        }
    } else if (v.isArray()) {
        const QJsonArray a = v.toArray();
        for (qsizetype i = 0; i < a.size(); ++i) {
            path.push_back(QString::number(i));
            CollectLeaves(a[i], path, out);
            path.pop_back();
        }
    } else {
        out.push_back(path);
    }
}

QJsonValue At(const QJsonValue& v, const Path& path, std::size_t from = 0) {
    if (from == path.size()) return v;
    if (v.isArray()) return At(v.toArray().at(path[from].toInt()), path, from + 1);
    return At(v.toObject().value(path[from]), path, from + 1);
}

QJsonValue With(const QJsonValue& v, const Path& path, const QJsonValue& leaf, std::size_t from = 0) {
    if (from == path.size()) return leaf;
    if (v.isArray()) {
        QJsonArray a = v.toArray();
        const int i = path[from].toInt();
        a[i] = With(a[i], path, leaf, from + 1);
        return a;
    }
    QJsonObject o = v.toObject();
    o[path[from]] = With(o.value(path[from]), path, leaf, from + 1);
    return o;
}

std::string Name(const Path& path) { return QStringList(path.begin(), path.end()).join('.').toStdString(); }

// Loads into g, one at a time, its own settings with a single setting taken
// from `to`, and compares each picture with the one drawn afresh. Settings of
// series that are not the same series in both documents are left out.
void ChangeEachSettingAlone(TPlotek& g, const QJsonObject& to, int atLeast) {
    const QByteArray base = g.SaveSettingsToBytes();
    const QJsonObject from = QJsonDocument::fromJson(base).object();
    std::vector<Path> leaves;
    Path path;
    CollectLeaves(to, path, leaves);
    int changed = 0;
    for (const Path& leaf : leaves) {
        // The frame of the base settings is kept, drawn from the canvas state
        // a paint of the base settings leaves: only the one setting differs.
        g.LoadSettingsFromBytes(base);
        g.Paint();
        const QJsonValue value = At(to, leaf);
        if (At(from, leaf) == value) continue;
        if (leaf.size() > 2 && leaf[0] == "Series" && At(from, {"Series", leaf[1], "Number"}) != At(to, {"Series", leaf[1], "Number"}))
            continue;
        try {
            g.LoadSettingsFromBytes(QJsonDocument(With(from, leaf, value).toObject()).toJson());
        } catch (const std::exception&) {
            continue;  // a value its setter does not keep beside the others
        }
        ++changed;
        ExpectSameAsFreshFrame(g, Name(leaf));
    }
    EXPECT_GE(changed, atLeast) << "settings changed alone: the documents were not walked";
}

QJsonObject SettingsOf(int variant) {
    auto g = std::make_unique<TPlotek>();
    g->resize(320, 240);
    ChangeEverything(*g, variant);
    return QJsonDocument::fromJson(g->SaveSettingsToBytes()).object();
}

TEST(FrameReuse, EverySettingChangedAloneFromTheDefaults) {
    auto g = std::make_unique<TPlotek>();
    g->resize(320, 240);
    for (int n : {1, 2, 7})
        for (int i = 0; i < 30; ++i) g->Series(n).AddPoint(44900 + i * 3.3, 10 + n + 8 * std::sin(i));
    g->Paint();
    ChangeEachSettingAlone(*g, SettingsOf(1), 100);
}

TEST(FrameReuse, EverySettingChangedAloneFromAGraphWithEverythingChanged) {
    auto g = std::make_unique<TPlotek>();
    g->resize(320, 240);
    ChangeEverything(*g, 1);
    ChangeEachSettingAlone(*g, SettingsOf(2), 40);
}

// --- data, size, palette, locale, handlers --------------------------------------

class LocaleScope {
public:
    explicit LocaleScope(const QLocale& l) { QLocale::setDefault(l); }
    ~LocaleScope() { QLocale::setDefault(saved_); }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;

private:
    QLocale saved_;
};

// An axis fixed to a range and step.
void FixAxis(TAxis& a, double min, double max, double step) {
    a.SetAutoSizing(false);
    a.SetMin(min);
    a.SetMax(max);
    a.SetStepSize(step);
}

struct Change {
    const char* what;
    std::function<void(TPlotek&)> apply;
    std::function<void(TPlotek&)> prepare = {};  // a state where the change shows
};

void RunChanges(const std::vector<Change>& changes) {
    for (const Change& c : changes) {
        auto g = MakeDataGraph();
        if (c.prepare) c.prepare(*g);
        g->Paint();
        g->Paint();
        c.apply(*g);
        ExpectSameAsFreshFrame(*g, c.what);
    }
}

TEST(FrameReuse, DataAndLayoutChanges) {
    RunChanges({
        {"a point inside fixed axes",
         [](TPlotek& g) {
             for (TAxis* a : {&g.XAxis(), &g.YAxis(), &g.YAxis_Second()}) a->SetAutoSizing(false);
             g.Paint();
             g.Series(1).AddPoint(20.5, 11);
         }},
        {"a point that moves the auto-sized axes", [](TPlotek& g) { g.Series(1).AddPoint(95, -40); }},
        {"a point that widens the labels", [](TPlotek& g) { g.Series(2).AddPoint(41, 123456.5); }},
        {"a series hidden", [](TPlotek& g) { g.Series(2).SetVisible(false); }},
        {"legend statistics follow the data",
         [](TPlotek& g) {
             g.Legend().SetShowStatistics(true);
             g.Series(1).AddPoint(41, 30);
         }},
        {"a series renamed in the legend", [](TPlotek& g) { g.Series(1).SetName("Renamed"); }},
        {"resized", [](TPlotek& g) { g.resize(251, 199); }},
        {"the control's colour", [](TPlotek& g) { g.SetColor(clYellow); }},
        {"the caption in the design state",
         [](TPlotek& g) {
             g.SetDesigning(true);
             g.Paint();
             g.SetCaption("Designing");
         }},
        {"plotting off then on",
         [](TPlotek& g) {
             g.SetPlotting(false);
             g.SetPlotting(true);
         }},
    });
}

TEST(FrameReuse, EnvironmentAndHandlers) {
    RunChanges({
        {"the pen, brush and background an end-of-paint handler leaves",
         [](TPlotek& g) {
             g.OnPaintEnd = [](void*, TCanvas* c) {
                 c->Pen().SetWidth(2);
                 c->Pen().SetColor(clRed);
                 c->Brush().SetColor(clAqua);
                 c->SetBackColor(clYellow);
                 c->MoveTo(3, 4);
             };
             g.Paint();
         }},
        {"a handler that repaints on rescale",
         [](TPlotek& g) {
             // Once: a sized axis rescales on every paint.
             g.OnRescale = [&g, done = false](void*) mutable {
                 if (std::exchange(done, true)) return;
                 g.Appearance().SetGraphTitle("Rescaled");
             };
             g.Series(1).AddPoint(120, 50);
         }},
        {"the locale's decimal separator",
         [](TPlotek& g) {
             LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
             ExpectSameAsFreshFrame(g, "under the German locale");
         },
         [](TPlotek& g) { FixAxis(g.YAxis(), 0, 1, 0.25); }},
        {"the palette, with UsePalette on",
         [](TPlotek& g) {
             g.SetUsePalette(true);
             g.Paint();
             AppPalette dark(DarkPalette());
             ExpectSameAsFreshFrame(g, "under the dark palette");
         }},
        {"a date axis moving to a coarser tick type",
         [](TPlotek& g) {
             TAxis& x = g.XAxis();
             x.SetShowAsTime(true);
             x.SetDateTickType(dt_minute);
             x.SetMin(44900);
             x.SetMax(45300);
         }},
    });
}

// Settings whose effect the two graphs above do not show.
TEST(FrameReuse, SettingsThatShowOnlyInSomeStates) {
    const auto cross = [](TPlotek& g) {
        FixAxis(g.XAxis(), -10, 50, 10);
        FixAxis(g.YAxis(), -10, 50, 10);
        g.Appearance().SetCrossAtZero(true);
    };
    const auto dates = [](TPlotek& g) {
        FixAxis(g.XAxis(), 44900, 44960, 7);
        g.XAxis().SetShowAsTime(true);
        g.XAxis().SetDateTickType(dt_weekly);
    };
    const auto crowded = [](TPlotek& g) { FixAxis(g.XAxis(), 0, 40, 1); };
    const auto decimals = [](TPlotek& g) {
        FixAxis(g.YAxis(), 0, 50, 10);
        g.YAxis().SetAutoLabelDecimals(false);
        g.XAxis().SetOffset(40);
        g.YAxis_Second().SetOffset(30);
    };
    RunChanges({
        {"cross colour", [](TPlotek& g) { g.Appearance().SetCrossColor(clBlue); }, cross},
        {"cross length", [](TPlotek& g) { g.Appearance().SetCrosslength(12); }, cross},
        {"date format", [](TPlotek& g) { g.XAxis().SetDateTimeFormat("d mmm"); }, dates},
        {"date tick type", [](TPlotek& g) { g.XAxis().SetDateTickType(dt_monthly); }, dates},
        {"shown as time",
         [](TPlotek& g) { g.XAxis().SetShowAsTime(true); },
         [](TPlotek& g) { FixAxis(g.XAxis(), 44900, 44960, 7); }},
        {"label overlap avoided", [](TPlotek& g) { g.XAxis().SetAvoidLabelOverlap(true); }, crowded},
        {"label decimals", [](TPlotek& g) { g.YAxis().SetLabelDecimals(3); }, decimals},
        {"axis placed by percentage", [](TPlotek& g) { g.XAxis().SetOffsetType(ao_percentage); }, decimals},
        {"second axis placed by value", [](TPlotek& g) { g.YAxis_Second().SetOffsetType(ao_absolute); }, decimals},
        {"X axis reversed", [](TPlotek& g) { g.XAxis().SetReversed(true); }, crowded},
    });
}

// --- device pixel ratio 2 ---------------------------------------------------------

bool IsRatio2Child() { return qEnvironmentVariableIsSet("PLOTEK_FRAME_REUSE_CHILD"); }

// The ratio is fixed when the application starts: this program runs again
// with QT_SCALE_FACTOR=2 for the FrameAtRatio2 cases.
TEST(FrameReuse, CasesPassAtRatio2) {
    if (IsRatio2Child()) GTEST_SKIP();
    const ChildRun run = RunAtRatio2("PLOTEK_FRAME_REUSE_CHILD", "FrameAtRatio2.*");
    const std::string out = run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << out;
    EXPECT_TRUE(run.output.contains("[  PASSED  ]") && !run.output.contains("SKIPPED")) << out;
}

TEST(FrameAtRatio2, DataAndSettingChanges) {
    if (!IsRatio2Child()) GTEST_SKIP() << "runs in the child of FrameReuse.CasesPassAtRatio2";
    auto g = MakeDataGraph();
    ASSERT_EQ(g->devicePixelRatioF(), 2.0);
    ASSERT_EQ(g->Image().devicePixelRatio(), 2.0);
    g->Series(1).AddPoint(95, -40);
    ExpectSameAsFreshFrame(*g, "a point that moves the axes");
    g->SetAntialiased(true);
    g->Series(1).AddPoint(96, -41);
    ExpectSameAsFreshFrame(*g, "antialiased");
    g->Appearance().SetGridColor(clRed);
    ExpectSameAsFreshFrame(*g, "grid colour");
    g->resize(300, 200);
    ExpectSameAsFreshFrame(*g, "resized");
}

// The single border covers the outermost logical pixel, that is both device
// pixels of it, and no more: every pixel of the image is painted, so a new
// image holds no leftover memory.
TEST(FrameAtRatio2, SingleBorderCoversTheOutermostDevicePixels) {
    if (!IsRatio2Child()) GTEST_SKIP() << "runs in the child of FrameReuse.CasesPassAtRatio2";
    auto g = std::make_unique<TPlotek>();
    g->resize(200, 200);
    g->Paint();
    const QImage& image = g->Image();
    ASSERT_EQ(image.width(), 400);
    const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
    for (int d : {0, 1, 398, 399}) {
        EXPECT_EQ(image.pixel(d, 200), black) << "column " << d;
        EXPECT_EQ(image.pixel(200, d), black) << "row " << d;
    }
    for (int d : {2, 397}) {
        EXPECT_EQ(image.pixel(d, 200), white) << "column " << d;
        EXPECT_EQ(image.pixel(200, d), white) << "row " << d;
    }
}

}  // namespace
