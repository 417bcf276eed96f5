// Loads fuzz input as saved graph settings. Input that starts with '{' is
// taken as it is (the JSON reader and the checks of the document); any other
// input is a list of edits to a valid saved document (values of the wrong
// type or out of range, unknown and missing settings, deep in the tree), so
// that the checks behind the JSON reader are reached without a corpus.
//
// Checked: a refused load leaves the graph exactly as it was; whatever a
// graph saves after a load (and the paint that ends it) loads again.
#include <QApplication>
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Exceptions.h"
#include "FuzzInput.h"
#include "Plotek.h"

namespace {

const char* const kTexts[] = {"NaN", "Infinity", "-Infinity", "-0", "", "dt_custom", "YAxis_Second",
                              "pt_WidePoint", "rt_Spline", "Plotek graph settings", "x"};

QJsonValue AnyValue(Input& in) {
    switch (in.Byte() % 10) {
        case 0: return bool(in.Byte() & 1);
        case 1: return int(std::int8_t(in.Byte()));
        case 2: return qint64(std::int32_t(in.Bits(4)));
        case 3: {
            double d;
            const std::uint64_t bits = in.Bits(8);
            std::memcpy(&d, &bits, sizeof d);
            return d;  // JSON writes a non-finite double as null
        }
        case 4: return QString::fromLatin1(kTexts[in.Byte() % std::size(kTexts)]);
        case 5: return QString(int(in.Byte()) * 2, QChar('a' + in.Byte() % 26));
        case 6: return QJsonValue(QJsonValue::Null);
        case 7: return QJsonArray{AnyValue(in), AnyValue(in)};
        case 8: return QJsonObject{{QString::fromLatin1(kTexts[in.Byte() % std::size(kTexts)]), AnyValue(in)}};
        default: return double(std::int16_t(in.Bits(2))) * 1e150;
    }
}

// One edit somewhere below v: a value replaced, a member or element removed
// or added.
QJsonValue Edit(const QJsonValue& v, Input& in, int depth) {
    const std::uint8_t op = in.Byte();
    if (v.isObject() && depth < 6) {
        QJsonObject o = v.toObject();
        const QStringList keys = o.keys();
        if (op % 8 == 0 || keys.isEmpty()) {
            o.insert(QString::fromLatin1(kTexts[in.Byte() % std::size(kTexts)]), AnyValue(in));
        } else {
            const QString key = keys[in.Byte() % keys.size()];
            if (op % 8 == 1)
                o.remove(key);
            else
                o[key] = Edit(o[key], in, depth + 1);
        }
        return o;
    }
    if (v.isArray() && depth < 6) {
        QJsonArray a = v.toArray();
        if (op % 8 == 0 || a.isEmpty()) {
            a.append(AnyValue(in));
        } else {
            const qsizetype i = in.Byte() % a.size();
            if (op % 8 == 1)
                a.removeAt(i);
            else
                a[i] = Edit(a[i], in, depth + 1);
        }
        return a;
    }
    return AnyValue(in);
}

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz_settings: %s\n", what);
    std::abort();
}

bool IsRefusal(const Exception& e) { return e.Message().starts_with("Cannot load the graph settings"); }

// A graph with a few series, points and changed settings: the document the
// edits start from, and the state a load must leave alone when it refuses.
void Populate(TPlotek& g) {
    g.resize(160, 120);
    g.SetPlotting(false);
    g.SetAllowDuplicates(true);
    g.XAxis().SetAutoSizing(true);
    g.YAxis().SetAutoSizing(true);
    g.Legend().Setvisible(true);
    TSeries& a = g.Series(1);
    a.SetRegressionType(rt_PassingBablok);
    a.SetLegendStatus(lg_PointsAndLines);
    TSeries& b = g.Series(2);
    b.SetYAxis(g.YAxis_Second());
    b.SetRegressionType(rt_Spline);
    b.SetPointShape(pt_WidePoint);
    b.SetBoundsType(bt_123SD);
    for (int i = 0; i < 6; ++i) {
        a.AddPoint(i, 1 + i * i);
        b.AddPoint(i * 0.5, 3 - i);
    }
    g.SetPlotting(true);
}

QJsonObject BaseDocument() {
    TPlotek g;
    Populate(g);
    return QJsonDocument::fromJson(g.SaveSettingsToBytes(true)).object();
}

}  // namespace

// Leaks inside system libraries that Qt loads once per process (as in
// scripts/lsan.supp), so that the run ends clean without further options.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:libdbus\nleak:libglib\nleak:libQt6DBus\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "fuzz_settings";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives for the whole run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QJsonObject base = BaseDocument();
    QByteArray document;
    if (size > 0 && data[0] == '{') {
        document = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    } else {
        Input in(data, size);
        QJsonValue edited = base;
        for (int n = 0; n < 8 && !in.Empty(); ++n) edited = Edit(edited, in, 0);
        document = QJsonDocument(edited.toObject()).toJson(QJsonDocument::Compact);
    }

    TPlotek graph;
    Populate(graph);
    const QByteArray before = graph.SaveSettingsToBytes(true);
    try {
        graph.LoadSettingsFromBytes(document);
    } catch (const Exception& e) {
        if (IsRefusal(e)) {
            Check(graph.SaveSettingsToBytes(true) == before, "a refused load changed the graph");
            return 0;
        }
        // Otherwise the final paint failed; the settings are loaded.
    }

    TPlotek again;
    again.resize(160, 120);
    try {
        again.LoadSettingsFromBytes(graph.SaveSettingsToBytes(true));
    } catch (const Exception& e) {
        Check(!IsRefusal(e), "what a graph saved does not load");
    }
    return 0;
}
