// Saved graph settings: a graph with every setting changed survives a save
// and a load (setting by setting and pixel for pixel), doubles come back bit
// for bit, bad data is refused with a clear message and leaves the graph as
// it was, and the file is written safely.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "Exceptions.h"
#include "Plotek.h"
#include "SettingsFixture.h"

namespace {

// Graphs whose pictures are compared must have the same size, because QImage equality covers the
// dimensions as well as the pixels.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

std::unique_ptr<TPlotek> NewGraph() {
    auto g = std::make_unique<TPlotek>();
    g->resize(kWidth, kHeight);
    return g;
}

// Text that does not parse gives a null document, and object() on that is empty. A broken save
// therefore shows up as an empty object, not as an error here.
QJsonObject Json(const QByteArray& bytes) { return QJsonDocument::fromJson(bytes).object(); }
// A value as JSON text, for readable failure messages.
std::string Text(const QJsonValue& v) {
    // QJsonDocument takes an array or an object at the top, not a bare value. The value is wrapped
    // in a one-element list and the brackets are cut off again: 0.5 becomes "[0.5]", then "0.5".
    const QByteArray list = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return list.mid(1, list.size() - 2).toStdString();
}
QByteArray Bytes(const QJsonObject& o) { return QJsonDocument(o).toJson(); }

// Compares two saved documents setting by setting, naming each difference.
void ExpectSameSettings(const QJsonObject& expected, const QJsonObject& actual, const QString& where = "settings") {
    // Walks the expected keys and recurses into nested sections, building a path such as
    // settings.XAxis.Max for the message. A key absent from actual yields an undefined value, so
    // it drops through to the text comparison.
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const QString path = where + "." + it.key();
        const QJsonValue other = actual.value(it.key());
        if (it->isObject() && other.isObject()) {
            ExpectSameSettings(it->toObject(), other.toObject(), path);
        } else if (it.key() == "Series" && it->isArray() && other.isArray()) {
            // Entries are paired by position, not by Number, so both lists must have the same
            // order. The size check has to stop this call, since the loop indexes both lists by
            // the expected size. ASSERT returns from this level of the recursion only; outer
            // levels go on comparing.
            ASSERT_EQ(it->toArray().size(), other.toArray().size()) << path.toStdString();
            for (qsizetype i = 0; i < it->toArray().size(); ++i)
                ExpectSameSettings(it->toArray()[i].toObject(), other.toArray()[i].toObject(),
                                   path + "[" + QString::number(i) + "]");
        } else {
            // Lists other than Series end up here whole. One differing point therefore reports the
            // complete Points lists of that series.
            EXPECT_EQ(Text(*it), Text(other)) << path.toStdString();
        }
    }
    // The first loop cannot see keys that exist in actual alone, so a second pass looks for them.
    for (auto it = actual.begin(); it != actual.end(); ++it)
        EXPECT_TRUE(expected.contains(it.key())) << "extra " << (where + "." + it.key()).toStdString();
}

// --- the document ------------------------------------------------------------

TEST(SettingsDocument, TheFixtureChangesEverySettingFromItsDefault) {
    // So that a setting added to the saved tables without a change here (and
    // so without a round trip through this suite) is noticed.
    auto changed = NewGraph();
    ChangeEverything(*changed, 1);
    auto plain = NewGraph();
    // Asking for a series creates it. The numbers matter as well as the count, because defaults
    // can depend on them: TSeries::DefaultColor takes the series number, so a mismatched number
    // could make an untouched colour look changed.
    for (int n : {1, 2, 7}) plain->Series(n);
    const QJsonObject c = Json(changed->SaveSettingsToBytes());
    const QJsonObject d = Json(plain->SaveSettingsToBytes());
    ASSERT_FALSE(c.isEmpty());
    EXPECT_EQ(c["Format"], "Plotek graph settings");
    EXPECT_EQ(c["Version"], TPlotek::kSettingsVersion);

    for (const char* section : {"Graph", "Dimensions", "Appearance", "Legend"}) {
        const QJsonObject cs = c[section].toObject(), ds = d[section].toObject();
        ASSERT_FALSE(cs.isEmpty()) << section;
        for (auto it = cs.begin(); it != cs.end(); ++it) {
            // Plotting is exempt, so this loop does not notice whether the fixture leaves it at
            // its default.
            if (it.key() == "Plotting") continue;
            // A key that the plain document lacks reads as undefined, because ds is const and the
            // lookup inserts nothing.
            EXPECT_NE(Text(*it), Text(ds[it.key()])) << section << "." << it.key().toStdString() << " is the default";
        }
    }
    // The axes and the series share their tables: each setting changed on at
    // least one of them.
    auto expectEachChanged = [](const std::vector<std::pair<QJsonObject, QJsonObject>>& pairs, const char* what) {
        // The keys come from the first pair, so a setting saved for a later axis or series but not
        // for the first one would not be checked. One differing pair is enough for a key to pass.
        for (auto it = pairs[0].first.begin(); it != pairs[0].first.end(); ++it) {
            // Number identifies a series and is meant to be equal on both sides, so it must not be
            // reported as an unchanged setting.
            if (it.key() == "Number") continue;
            bool differs = false;
            for (const auto& [changedObject, defaultObject] : pairs)
                differs = differs || changedObject[it.key()] != defaultObject[it.key()];
            EXPECT_TRUE(differs) << what << " " << it.key().toStdString() << " is the default everywhere";
        }
    };
    std::vector<std::pair<QJsonObject, QJsonObject>> axes, series;
    for (const char* axis : {"XAxis", "YAxis", "YAxis_Second"})
        axes.emplace_back(c[axis].toObject(), d[axis].toObject());
    for (int i = 0; i < 3; ++i)
        series.emplace_back(c["Series"].toArray()[i].toObject(), d["Series"].toArray()[i].toObject());
    expectEachChanged(axes, "axis setting");
    expectEachChanged(series, "series setting");
    // Saving without the argument leaves the points out; the tests that need them pass true.
    EXPECT_FALSE(c["Series"].toArray()[0].toObject().contains("Points"));
}

TEST(SettingsDocument, DoublesAreJsonNumbersExceptThoseJsonCannotHold) {
    auto g = NewGraph();
    TSeries& s = g->Series(1);
    // The type in the saved column is part of the expectation: 0.1 must be a JSON number, while
    // negative zero, NaN and the infinities must be strings. JSON has no number syntax for NaN or
    // infinity.
    const struct {
        double value;
        QJsonValue saved;
    } cases[] = {
        {0.1, 0.1},
        {1e-300, 1e-300},
        {-0.0, "-0"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases) {
        // Starting from 7 makes each case a real change. Without it, -0.0 could follow a value it
        // compares equal to, and a setter that ignored the new value might go unnoticed.
        s.SetBound1(7);
        s.SetBound1(c.value);
        EXPECT_EQ(Json(g->SaveSettingsToBytes())["Series"].toArray()[0].toObject()["Bound1"], c.saved) << c.value;
    }
}

// --- round trips ---------------------------------------------------------------

TEST(SettingsRoundTrip, AGraphWithEverySettingChangedComesBackSettingBySettingAndPixelForPixel) {
    auto original = NewGraph();
    ChangeEverything(*original, 1);
    original->Paint();
    const QByteArray saved = original->SaveSettingsToBytes(true);

    // Into a default graph and into one with every setting changed otherwise.
    for (int into : {0, 2}) {
        SCOPED_TRACE(into);
        auto loaded = NewGraph();
        if (into != 0) ChangeEverything(*loaded, into);
        // No Paint call follows, because the load repaints by itself; the picture compared below
        // is the one it produced.
        loaded->LoadSettingsFromBytes(saved);
        ExpectSameSettings(Json(saved), Json(loaded->SaveSettingsToBytes(true)));
        ASSERT_EQ(loaded->Image().size(), original->Image().size());
        EXPECT_TRUE(loaded->Image() == original->Image()) << "the reloaded graph paints differently";
    }
}

TEST(SettingsRoundTrip, SettingsWithoutPointsDressAGraphThatHasTheSameData) {
    auto original = NewGraph();
    ChangeEverything(*original, 1);
    original->Paint();
    const QByteArray settings = original->SaveSettingsToBytes();

    // The same points, entered into a plain graph; the settings come after.
    auto loaded = NewGraph();
    // Switched on before the points go in, because the saved value arrives with the load, which
    // comes after them.
    loaded->SetAllowDuplicates(true);
    // Copies the points under the same series numbers, since the load matches its entries to
    // existing series by number.
    for (const TSeries* s = original->FirstSeries(); s != nullptr; s = s->Next())
        for (const TDataPoint& p : s->Points()) loaded->Series(s->Number()).AddPoint(p.X, p.Y);
    loaded->LoadSettingsFromBytes(settings);
    // Both sides are saved with points here, although the loaded settings had none, so the
    // comparison also proves that the load left the entered points alone.
    ExpectSameSettings(Json(original->SaveSettingsToBytes(true)), Json(loaded->SaveSettingsToBytes(true)));
    EXPECT_TRUE(loaded->Image() == original->Image());
}

TEST(SettingsRoundTrip, DoublesComeBackBitForBit) {
    // The list covers values with no exact binary form (0.1, 1/3), subnormals (denorm_min and
    // min/3), both zeros and the extremes. 9007199254740993 is 2^53 + 1, which a double cannot
    // hold, so the value tested is 9007199254740992.
    const double values[] = {0.1,
                             1.0 / 3.0,
                             1e-300,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::min() / 3,
                             -0.0,
                             0.0,
                             std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::max(),
                             9007199254740993.0,
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    // Comparing bits tells -0.0 from 0.0, which == treats as equal.
    auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    for (double v : values) {
        SCOPED_TRACE(v);
        // Settings that take any double and do not take part in this picture.
        auto g = NewGraph();
        g->XAxis().SetOffset(1);
        g->XAxis().SetOffset(v);
        g->Series(1).SetBound1(1);
        g->Series(1).SetBound1(v);
        g->Series(1).SetControlValue2(v);
        auto loaded = NewGraph();
        loaded->LoadSettingsFromBytes(g->SaveSettingsToBytes());
        for (double back : {loaded->XAxis().Offset(), loaded->Series(1).Bound1(), loaded->Series(1).ControlValue2()}) {
            // NaN is saved as the text "NaN", which carries no payload bits, so being some NaN is
            // all that can be asked of the value that comes back.
            if (std::isnan(v))
                EXPECT_TRUE(std::isnan(back));
            else
                EXPECT_EQ(bits(back), bits(v));
        }
    }

    // Points: the finite values above and random bit patterns.
    auto g = NewGraph();
    g->SetPlotting(false);
    // The values below include -0.0 and 0.0, which are equal as X, so the series must accept
    // duplicates for both to be stored.
    g->SetAllowDuplicates(true);
    TSeries& s = g->Series(1);
    // The fixed seed yields the same sequence in each run, so a failing bit pattern can be
    // reproduced.
    std::mt19937_64 random(15);
    // Points must be finite, so NaN and the infinities are left to the settings loop above.
    for (double v : values)
        if (std::isfinite(v)) s.AddPoint(v, v);
    for (int i = 0; i < 20000; ++i) {
        const double x = std::bit_cast<double>(random()), y = std::bit_cast<double>(random());
        // A random pattern is NaN or infinite when all 11 exponent bits are set, 1 time in 2048.
        // With two values per point, about 20 of the 20000 pairs are skipped.
        if (std::isfinite(x) && std::isfinite(y)) s.AddPoint(x, y);
    }
    auto loaded = NewGraph();
    loaded->LoadSettingsFromBytes(g->SaveSettingsToBytes(true));
    const TSeries& back = *loaded->FirstSeries();
    // The counts must match before the parallel walk below, or the iterator a could run past the
    // end of the original points.
    ASSERT_EQ(back.Count(), s.Count());
    auto a = s.Points().begin();
    for (const TDataPoint& p : back.Points()) {
        ASSERT_EQ(bits(p.X), bits(a->X));
        ASSERT_EQ(bits(p.Y), bits(a->Y));
        ++a;
    }
}

TEST(SettingsRoundTrip, AFileOnDiskAndOneLoadPaint) {
    // Declared first so that it is destroyed last: the QFile below closes before the folder is
    // removed, which matters on systems that refuse to delete open files.
    QTemporaryDir dir;
    const QString path = dir.filePath("graph.json");
    auto original = NewGraph();
    ChangeEverything(*original, 1);
    original->SaveSettings(path, true);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), original->SaveSettingsToBytes(true));

    auto loaded = NewGraph();
    int paints = 0;
    // Installed just before the load, so the count covers the load alone. Applying many settings
    // must still end in a single paint.
    loaded->OnPaintEnd = [&](void*, TCanvas*) { ++paints; };
    loaded->LoadSettings(path);
    EXPECT_EQ(paints, 1);
    // Comparing raw bytes also fixes the order and layout of the output, not just the values.
    EXPECT_EQ(loaded->SaveSettingsToBytes(true), original->SaveSettingsToBytes(true));
}

// --- what a load does to the series --------------------------------------------

TEST(SettingsLoad, WithoutPointsOtherSeriesAndAllPointsStay) {
    // The file knows series 2 and 5, the target has 1 and 2. That gives one series the file does
    // not mention, one to update and one to create.
    auto source = NewGraph();
    source->Series(2).SetName("from the file");
    source->Series(2).SetLineColor(clRed);
    source->Series(5).SetName("new");
    const QByteArray settings = source->SaveSettingsToBytes();

    auto g = NewGraph();
    TSeries& kept = g->Series(1);
    kept.SetName("kept");
    TSeries& two = g->Series(2);
    two.AddPoint(1, 2);
    std::vector<int> announced;
    // Set after series 1 and 2 exist, so the list holds just the numbers that the load announces.
    g->OnNewSeries = [&](void*, std::int32_t n) { announced.push_back(n); };
    g->LoadSettingsFromBytes(settings);

    EXPECT_EQ(announced, std::vector<int>{5});
    // The addresses are compared because callers may hold references to a series across a load
    // without points; an equal copy in a new object would leave them dangling.
    EXPECT_EQ(&g->Series(1), &kept);
    EXPECT_EQ(kept.Name(), "kept");
    EXPECT_EQ(&g->Series(2), &two);  // the same object, its points kept
    EXPECT_EQ(two.Name(), "from the file");
    EXPECT_EQ(two.LineColor(), clRed);
    EXPECT_EQ(two.Count(), 1);
    EXPECT_EQ(g->Series(5).Name(), "new");
}

TEST(SettingsLoad, WithPointsTheSeriesBecomeTheFilesAndALeftOutSettingTakesItsDefault) {
    auto source = NewGraph();
    source->Series(3).AddPoint(1, 1);
    source->Series(3).AddPoint(2, 4);
    QJsonObject doc = Json(source->SaveSettingsToBytes(true));
    // Qt's JSON classes have value semantics, so entry is a copy. Removing LineColor has no effect
    // on doc until the entry is stored back.
    QJsonObject entry = doc["Series"].toArray()[0].toObject();
    entry.remove("LineColor");
    doc["Series"] = QJsonArray{entry};
    doc.remove("Legend");

    auto g = NewGraph();
    // Each value set up here must vanish: series 1 is not in the file, the point (7, 7) gives way
    // to the file's two points, and the blue line and visible legend fall back to defaults because
    // the file leaves them out.
    g->Series(1).AddPoint(5, 5);
    g->Series(3).AddPoint(7, 7);
    g->Series(3).SetLineColor(clBlue);
    g->Legend().Setvisible(true);
    g->LoadSettingsFromBytes(Bytes(doc));
    ASSERT_NE(g->FirstSeries(), nullptr);
    EXPECT_EQ(g->FirstSeries()->Number(), 3);
    EXPECT_EQ(g->FirstSeries()->Next(), nullptr);
    EXPECT_EQ(g->FirstSeries()->Count(), 2);
    EXPECT_EQ(g->FirstSeries()->First().Y, 1);
    EXPECT_EQ(g->FirstSeries()->LineColor(), TSeries::DefaultColor(3));
    EXPECT_FALSE(g->Legend().visible());
}

TEST(SettingsLoad, AFailingNewSeriesHandlerLeavesTheGraphAsItWas) {
    auto source = NewGraph();
    source->Series(1).SetName("one");
    source->Series(2);
    source->Series(3);
    // Series 2 already exists, so 1 and 3 are the new ones. The handler accepts 1 and throws on 3,
    // yet afterwards series 1 must not remain either, because the snapshot holds series 2 alone.
    auto g = NewGraph();
    g->Series(2);
    const QByteArray before = g->SaveSettingsToBytes(true);
    g->OnNewSeries = [](void*, std::int32_t n) {
        if (n == 3) throw Exception("no series 3");
    };
    EXPECT_THROW(g->LoadSettingsFromBytes(source->SaveSettingsToBytes()), Exception);
    EXPECT_EQ(g->SaveSettingsToBytes(true), before);
}

// --- refusals --------------------------------------------------------------------

// A JSON edit of a valid document: the value at a path of keys and list
// indices is replaced (or removed, when value is undefined).
QJsonValue Edit(QJsonValue at, const QStringList& path, const QJsonValue& value) {
    // Works on copies: each level changes its own copy and hands it back to the level above, so
    // the caller's document stays intact. "Series/0/Points/3/1" steps through the series list, its
    // first entry, that entry's points and the fourth point, and replaces its Y.
    if (path.isEmpty()) return value;
    const QString key = path.front();
    const QStringList rest = path.mid(1);
    if (at.isArray()) {
        QJsonArray a = at.toArray();
        const int i = key.toInt();
        // An index must already exist, since assigning to a list element does not extend the list.
        // Removal is offered for object keys, not for list elements.
        a[i] = Edit(a[i], rest, value);
        return a;
    }
    QJsonObject o = at.toObject();
    if (rest.isEmpty() && value.isUndefined())
        o.remove(key);
    else
        o[key] = Edit(o[key], rest, value);
    // A key that was not there is added by the assignment above, which is how the unknown-setting
    // cases get their extra entries.
    return o;
}

TEST(SettingsRefusal, BadDataRaisesAClearErrorAndChangesNothing) {
    auto source = NewGraph();
    ChangeEverything(*source, 1);
    const QByteArray good = source->SaveSettingsToBytes(true);
    const QJsonObject doc = Json(good);
    // Each call starts from the same valid document, so a case carries exactly one change and its
    // message can be tied to that change.
    auto edited = [&](const QString& path, const QJsonValue& value) {
        return Bytes(Edit(doc, path.split('/'), value).toObject());
    };
    const QString longTitle(300, 'x');
    // Each message is the beginning of the expected text after the common prefix. Paths count list
    // entries from 0, while messages name a series by its Number: Series/0 is reported as
    // Series[1]. An entry without a number is reported by position from 1, so Series/2 becomes
    // "Series entry 3". Point indices count from 0 in both.
    const struct {
        const char* what;
        QByteArray data;
        const char* message;
    } cases[] = {
        {"empty", "", "the data is empty"},
        {"not JSON", "Format: Plotek", "the data is not complete, valid JSON ("},
        {"truncated", good.left(good.size() / 2), "the data is not complete, valid JSON ("},
        {"other JSON", R"({"title": "a chart", "Version": 1})", "the data is not a Plotek settings file"},
        {"a list", "[1, 2]", "the data is not a Plotek settings file"},
        {"newer version", edited("Version", 2),
         "the data was written by a newer version of Plotek (settings format 2; this version reads format 1 and "
         "older)"},
        {"no version", edited("Version", QJsonValue::Undefined), "Version is missing"},
        {"unknown section", edited("Colours", QJsonObject()), "unknown setting Colours"},
        {"unknown setting", edited("XAxis/Colour", 1), "unknown setting XAxis.Colour"},
        {"number as text", edited("XAxis/Max", "10"), "XAxis.Max must be a number (or"},
        {"Boolean as number", edited("Legend/visible", 1), "Legend.visible must be true or false, not a number"},
        {"section as list", edited("Appearance", QJsonArray()), "Appearance must be an object, not a list"},
        {"series not a list", edited("Series", QJsonObject()), "Series must be a list, not an object"},
        {"font height as text", edited("Appearance/TitleFont/Height", "big"),
         "Appearance.TitleFont.Height must be a whole number, not a string"},
        {"fraction", edited("Dimensions/TopMargin", 3.5), "Dimensions.TopMargin must be a whole number"},
        {"beyond 16 bits", edited("Dimensions/TopMargin", 70000), "Dimensions.TopMargin: 70000 is out of range"},
        {"clamped", edited("Dimensions/PrintScalePct", 5), "Dimensions.PrintScalePct: 5 is out of range"},
        {"step limits", edited("Appearance/MinSteps", 40), "Appearance.MinSteps: 40 is out of range"},
        {"normalised", edited("XAxis/LogCycleDivisions", 3), "XAxis.LogCycleDivisions: 3 is out of range"},
        {"text cut", edited("Appearance/GraphTitle", longTitle),
         "Appearance.GraphTitle: a text of 300 characters is out of range"},
        {"name as Boolean", edited("Series/0/LineStyle", true),
         "Series[1].LineStyle must be a name such as \"psSolid\", not true or false"},
        {"unknown name", edited("XAxis/DateTickType", "dt_fortnightly"),
         "XAxis.DateTickType: 'dt_fortnightly' is out of range"},
        {"enum number", edited("Legend/Layout", 2), "Legend.Layout: 2 is out of range"},
        {"pixels", edited("Legend/width", 1e6), "Legend.width: 1000000 is out of range"},
        {"font height", edited("Legend/font/Height", -5000), "Legend.font.Height: -5000 is out of range"},
        {"font member", edited("Legend/font/Size", 9), "unknown setting Legend.font.Size"},
        {"odd point size", edited("Series/0/PointSize", 7), "Series[1].PointSize: 7 is out of range"},
        {"refused by its setter", edited("Series/1/ZeroValue", "NaN"),
         "Series[2].ZeroValue: NaN is out of range (Invalid floating point operation)"},
        {"no number", edited("Series/2/Number", QJsonValue::Undefined), "Series entry 3.Number is missing"},
        {"twice", edited("Series/2/Number", 1), "Series[1] appears twice"},
        {"points missing", edited("Series/0/Points", QJsonValue::Undefined), "Series[1].Points is missing"},
        {"points where none belong", edited("WithPoints", false), "unknown setting Series[1].Points"},
        {"point not a pair", edited("Series/0/Points/3", QJsonArray{1}), "Series[1].Points[3] must be an [X, Y] pair"},
        {"point not finite", edited("Series/0/Points/3/1", "Infinity"),
         "Series[1].Points[3] Y: Infinity is out of range (Point values must be finite numbers)"},
        {"points out of order", edited("Series/0/Points/3/0", 1.0),
         "Series[1].Points[3]: the points are not in ascending X order"},
    };

    auto g = NewGraph();
    // The target uses the other variant, so a value that slipped in from a refused document would
    // differ from the snapshot.
    ChangeEverything(*g, 2);
    g->Paint();
    const QByteArray before = g->SaveSettingsToBytes(true);
    const QImage image = g->Image();
    // The pointer is kept to show that the series objects themselves survive; rebuilding equal
    // ones would satisfy the byte comparison but not this check.
    const TSeries* first = g->FirstSeries();
    int paints = 0;
    g->OnPaintEnd = [&](void*, TCanvas*) { ++paints; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A try block is used instead of EXPECT_THROW because the message has to be inspected.
        // Reaching ADD_FAILURE means that the bad data was accepted.
        try {
            g->LoadSettingsFromBytes(c.data);
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            // rfind with start position 0 can match at the very beginning only, so a result of 0
            // means "starts with".
            EXPECT_EQ(e.Message().rfind(std::string("Cannot load the graph settings: ") + c.message, 0), 0u)
                << e.Message();
        }
        // Checked after each case because the same graph serves them all; a change would otherwise
        // be blamed on a later case.
        EXPECT_EQ(g->SaveSettingsToBytes(true), before);
        EXPECT_EQ(g->FirstSeries(), first);
    }
    // One check after the loop covers all the cases, as the handler has been counting since the
    // initial Paint.
    EXPECT_TRUE(g->Image() == image);
    EXPECT_EQ(paints, 0);
}

TEST(SettingsRefusal, FilesThatCannotBeReadOrWritten) {
    QTemporaryDir dir;
    auto g = NewGraph();
    // The file serves twice: as the sole entry that may remain in the folder after the failed
    // saves, and later as a readable file whose content, "old", is not JSON.
    QFile keep(dir.filePath("keep.json"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("old");
    keep.close();

    // Two ways for a write to fail: the parent folder does not exist, or the target path is itself
    // a folder.
    const struct {
        const char* what;
        QString path;
    } unwritable[] = {{"missing folder", dir.filePath("no/such/graph.json")}, {"a folder", dir.path()}};
    for (const auto& c : unwritable) {
        SCOPED_TRACE(c.what);
        try {
            g->SaveSettings(c.path);
            ADD_FAILURE() << "saved";
        } catch (const Exception& e) {
            // Only the part up to the colon is compared; the reason that follows is left open.
            EXPECT_EQ(e.Message().rfind("Cannot write the file '" + c.path.toStdString() + "': ", 0), 0u)
                << e.Message();
        }
    }
    // Hidden files are listed too, so a leftover temporary file with a leading dot would be found.
    // Subfolders are not listed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.json"});

    const QString missing = dir.filePath("missing.json");
    try {
        g->LoadSettings(missing);
        ADD_FAILURE() << "loaded";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message().rfind("Cannot load the graph settings from '" + missing.toStdString() + "': ", 0), 0u)
            << e.Message();
    }
    try {
        g->LoadSettings(keep.fileName());
        ADD_FAILURE() << "loaded";
    } catch (const Exception& e) {
        // The file can be opened, so the failure comes from parsing. The message must join the
        // file name with the same reason that loading from bytes gives.
        EXPECT_NE(e.Message().find("keep.json': the data is not complete, valid JSON"), std::string::npos)
            << e.Message();
    }
}

}  // namespace
