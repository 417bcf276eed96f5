// Saved settings of a graph: the published settings of the graph, its axes,
// dimensions, appearance, legend and series, optionally with the points, as a
// JSON document with a format version.
//
// Every setting is one row of a table below (its name, getter and setter);
// saving, loading and the final copy all walk the same tables. Loading builds
// the new state aside first: the graph-wide settings on a hidden scratch graph
// that starts from the defaults, each series on a detached series object. Each
// value is assigned through its setter and read back; a value the setter does
// not keep (clamped, cut, normalised or refused) is out of range. Only when
// the whole file has passed is the state copied onto the graph, in table
// order, with painting held back until one paint at the end.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "Exceptions.h"
#include "Plotek.h"

namespace {

constexpr const char* kFormatName = "Plotek graph settings";
// Pixel distances (offsets, legend geometry, widths) beyond this are refused:
// no screen or export is that large, and drawing arithmetic stays far from
// integer overflow.
constexpr std::int64_t kMaxPixels = 32767;
constexpr std::int64_t kMaxFontHeight = 1000;
// A step's label decimals follow the step down to the smallest doubles.
constexpr std::int64_t kMaxLabelDecimals = 1000;

// A fault in the settings data, with the path of the setting; the entry
// point adds where the data came from.
struct BadSettings {
    std::string text;
};

[[noreturn]] void Fail(std::string text) { throw BadSettings{std::move(text)}; }

std::string Quoted(const QString& s) {
    std::string quoted(1, '\'');
    quoted += s.toStdString();
    quoted += '\'';
    return quoted;
}

const char* KindOf(const QJsonValue& v) {
    switch (v.type()) {
        case QJsonValue::Null: return "null";
        case QJsonValue::Bool: return "true or false";
        case QJsonValue::Double: return "a number";
        case QJsonValue::String: return "a string";
        case QJsonValue::Array: return "a list";
        case QJsonValue::Object: return "an object";
        default: return "nothing";
    }
}

[[noreturn]] void WrongType(const std::string& where, const char* expected, const QJsonValue& v) {
    Fail(where + " must be " + expected + ", not " + KindOf(v));
}

[[noreturn]] void OutOfRange(const std::string& where, const std::string& shown, const std::string& why = {}) {
    Fail(where + ": " + shown + " is out of range" + (why.empty() ? "" : " (" + why + ")"));
}

// A whole number within [lo, hi].
std::int64_t LoadInteger(const QJsonValue& v, const std::string& where, std::int64_t lo, std::int64_t hi) {
    if (!v.isDouble()) WrongType(where, "a whole number", v);
    const double d = v.toDouble();
    if (std::trunc(d) != d) WrongType(where, "a whole number", v);
    std::string shown = QByteArray::number(d, 'g', QLocale::FloatingPointShortest).toStdString();
    if (d < double(lo) || d > double(hi)) OutOfRange(where, shown);
    return std::int64_t(d);
}

// --- value codecs: one per setting type ------------------------------------
// Save turns a value into JSON, Load reads it back (raising for a wrong type),
// Same compares a setter's result with the value given, Show names a value in
// messages.

template <class T>
struct Codec;

template <>
struct Codec<bool> {
    static QJsonValue Save(bool v) { return v; }
    static bool Load(const QJsonValue& v, const std::string& where) {
        if (!v.isBool()) WrongType(where, "true or false", v);
        return v.toBool();
    }
    static bool Same(bool a, bool b) { return a == b; }
    static std::string Show(bool v) { return v ? "true" : "false"; }
};

template <std::integral T>
    requires(!std::same_as<T, bool>)
struct Codec<T> {
    static QJsonValue Save(T v) { return QJsonValue(qint64(v)); }
    static T Load(const QJsonValue& v, const std::string& where) {
        return T(LoadInteger(v, where, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    }
    static bool Same(T a, T b) { return a == b; }
    static std::string Show(T v) { return std::to_string(v); }
};

// Finite doubles are JSON numbers: Qt writes the shortest text that reads back
// to the same double, so every finite value but -0 round-trips exactly. -0,
// NaN and the infinities, which JSON numbers cannot carry, are strings.
template <>
struct Codec<double> {
    static QJsonValue Save(double v) {
        if (std::isnan(v)) return QStringLiteral("NaN");
        if (std::isinf(v)) return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
        if (v == 0 && std::signbit(v)) return QStringLiteral("-0");
        return v;
    }
    static double Load(const QJsonValue& v, const std::string& where) {
        if (v.isDouble()) return v.toDouble();
        if (v.isString()) {
            const QString s = v.toString();
            if (s == QLatin1String("NaN")) return std::numeric_limits<double>::quiet_NaN();
            if (s == QLatin1String("Infinity")) return std::numeric_limits<double>::infinity();
            if (s == QLatin1String("-Infinity")) return -std::numeric_limits<double>::infinity();
            if (s == QLatin1String("-0")) return -0.0;
        }
        WrongType(where, "a number (or \"NaN\", \"Infinity\", \"-Infinity\", \"-0\")", v);
    }
    // Bit for bit, so that -0 and 0 differ; any NaN matches any NaN.
    static bool Same(double a, double b) {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (std::isnan(a) && std::isnan(b));
    }
    static std::string Show(double v) {
        const QJsonValue j = Save(v);
        return j.isString() ? j.toString().toStdString()
                            : QByteArray::number(v, 'g', QLocale::FloatingPointShortest).toStdString();
    }
};

template <>
struct Codec<QString> {
    static QJsonValue Save(const QString& v) { return v; }
    static QString Load(const QJsonValue& v, const std::string& where) {
        if (!v.isString()) WrongType(where, "a string", v);
        return v.toString();
    }
    static bool Same(const QString& a, const QString& b) { return a == b; }
    static std::string Show(const QString& v) {
        return v.size() > 40 ? "a text of " + std::to_string(v.size()) + " characters" : Quoted(v);
    }
};

template <>
struct Codec<std::string> {
    static QJsonValue Save(const std::string& v) { return QString::fromStdString(v); }
    static std::string Load(const QJsonValue& v, const std::string& where) {
        return Codec<QString>::Load(v, where).toStdString();
    }
    static bool Same(const std::string& a, const std::string& b) { return a == b; }
    static std::string Show(const std::string& v) { return Codec<QString>::Show(QString::fromStdString(v)); }
};

// Reads the members of an object, refusing members it does not know.
class ObjectReader {
public:
    ObjectReader(const QJsonValue& v, std::string where) : where_(std::move(where)) {
        if (!v.isObject()) WrongType(where_, "an object", v);
        object_ = v.toObject();
    }
    const std::string& Where() const { return where_; }
    std::string Path(const QString& key) const {
        return where_.empty() ? key.toStdString() : where_ + "." + key.toStdString();
    }
    bool Has(const QString& key) const { return object_.contains(key); }
    QJsonValue Get(const QString& key) const { return object_.value(key); }
    QJsonValue Required(const QString& key) const {
        if (!object_.contains(key)) Fail(Path(key) + " is missing");
        return object_.value(key);
    }
    // Raises for the first member that is not one of known (checked last, so
    // that type faults of known members are named first).
    template <class Known>
    void RefuseOthers(Known known) const {
        for (auto it = object_.begin(); it != object_.end(); ++it)
            if (!known(it.key())) Fail("unknown setting " + Path(it.key()));
    }

private:
    std::string where_;
    QJsonObject object_;
};

template <>
struct Codec<TFont> {
    static QJsonValue Save(const TFont& f) {
        return QJsonObject{{"Name", QString::fromStdString(f.Name())},
                           {"Height", f.Height()},
                           {"Color", qint64(f.Color())},
                           {"Style", int(f.Style())}};
    }
    static TFont Load(const QJsonValue& v, const std::string& where) {
        const ObjectReader in(v, where);
        TFont f;
        f.SetName(Codec<std::string>::Load(in.Required("Name"), in.Path("Name")));
        f.SetHeight(int(LoadInteger(in.Required("Height"), in.Path("Height"), -kMaxFontHeight, kMaxFontHeight)));
        f.SetColor(Codec<TColor>::Load(in.Required("Color"), in.Path("Color")));
        f.SetStyle(TFontStyles(LoadInteger(in.Required("Style"), in.Path("Style"), 0,
                                           fsBold | fsItalic | fsUnderline | fsStrikeOut)));
        in.RefuseOthers([](const QString& k) { return k == "Name" || k == "Height" || k == "Color" || k == "Style"; });
        return f;
    }
    static bool Same(const TFont& a, const TFont& b) { return a == b; }
    static std::string Show(const TFont& f) { return "font " + Quoted(QString::fromStdString(f.Name())); }
};

// --- enumerations: stored by their names ------------------------------------

// Which of the graph's two Y axes a series is drawn against.
enum SeriesAxis : std::uint8_t { kMainYAxis, kSecondYAxis };

template <class T>
struct EnumNames;
#define PLOTEK_ENUM_NAMES(Type, ...)                                 \
    template <>                                                      \
    struct EnumNames<Type> {                                         \
        static constexpr std::array kNames{__VA_ARGS__};             \
        static constexpr std::int64_t kMax = kNames.size() - 1;      \
    };
PLOTEK_ENUM_NAMES(Dateticks, "dt_minute", "dt_5minute", "dt_halfhourly", "dt_hourly", "dt_daily", "dt_weekly",
                  "dt_monthly", "dt_2monthly", "dt_quarterly", "dt_annually", "dt_decade", "dt_century", "dt_custom")
PLOTEK_ENUM_NAMES(TAxisOffsetType, "ao_Minimum", "ao_Maximum", "ao_percentage", "ao_absolute")
PLOTEK_ENUM_NAMES(TLegendStyle, "lsAcross", "lsDown")
PLOTEK_ENUM_NAMES(TBorderStyle, "bsNone", "bsSingle")
PLOTEK_ENUM_NAMES(TBevelCut, "bvNone", "bvLowered", "bvRaised")
PLOTEK_ENUM_NAMES(TPenStyle, "psSolid", "psDash", "psDot", "psDashDot", "psDashDotDot", "psClear", "psInsideFrame")
PLOTEK_ENUM_NAMES(TPointShape, "pt_Square", "pt_Circle", "pt_Diamond", "pt_Cross", "pt_WidePoint")
PLOTEK_ENUM_NAMES(TBoundsType, "bt_None", "bt_AsSet", "bt_1SD", "bt_2SD", "bt_3SD", "bt_123SD")
PLOTEK_ENUM_NAMES(TLegendStatus, "lg_NotShown", "lg_NameOnly", "lg_WithPoint", "lg_WithLine", "lg_PointsAndLines")
PLOTEK_ENUM_NAMES(SeriesAxis, "YAxis", "YAxis_Second")
#undef PLOTEK_ENUM_NAMES
// The fit type takes any byte (values above rt_MovingAverage fail only when
// the fit is computed); those are stored as numbers.
template <>
struct EnumNames<TRegressionType> {
    static constexpr std::array kNames{"rt_None",   "rt_Linear", "rt_PassingBablok",  "rt_Quadratic",
                                       "rt_Spline", "rt_DWLS",   "rt_RunningAverage", "rt_MovingAverage"};
    static constexpr std::int64_t kMax = 255;
};

template <class T>
    requires std::is_enum_v<T>
struct Codec<T> {
    static constexpr const auto& kNames = EnumNames<T>::kNames;
    static QJsonValue Save(T v) {
        const auto i = std::size_t(v);
        return i < kNames.size() ? QJsonValue(QLatin1String(kNames[i])) : QJsonValue(qint64(i));
    }
    static T Load(const QJsonValue& v, const std::string& where) {
        if (v.isString()) {
            const QString s = v.toString();
            for (std::size_t i = 0; i < kNames.size(); ++i)
                if (s == QLatin1String(kNames[i])) return T(i);
            OutOfRange(where, Quoted(s));
        }
        if (v.isDouble()) return T(LoadInteger(v, where, 0, EnumNames<T>::kMax));
        const std::string expected = std::string("a name such as \"") + kNames[0] + "\"";
        WrongType(where, expected.c_str(), v);
    }
    static bool Same(T a, T b) { return a == b; }
    static std::string Show(T v) { return Codec<T>::Save(v).toVariant().toString().toStdString(); }
};

// --- settings tables ---------------------------------------------------------

struct IntRange {
    std::int64_t lo = std::numeric_limits<std::int64_t>::min();
    std::int64_t hi = std::numeric_limits<std::int64_t>::max();
};

// One saved setting of an object of type Obj, or (without a name) a step that
// runs at its place in the order.
template <class Obj>
struct Setting {
    const char* name = nullptr;
    std::function<QJsonValue(const Obj&)> save;
    // Reads the value, assigns it and checks that the setter kept it.
    std::function<void(Obj&, const QJsonValue&, const std::string& where, IntRange)> load;
    std::function<void(const Obj& from, Obj& to)> copy;
    IntRange range;

    Setting Within(std::int64_t lo, std::int64_t hi) const {
        Setting s = *this;
        s.range = IntRange{lo, hi};
        return s;
    }
};

// Assigns through the setter. A double that equals the stored one but differs
// in its sign (0 and -0) is assigned in two steps, because setters that act
// only on a change would keep the old zero.
template <class T, class Obj, class Get, class Set>
void Assign(Obj& o, const T& value, const Get& get, const Set& set) {
    if constexpr (std::is_same_v<T, double>) {
        if (get(o) == value && !Codec<double>::Same(get(o), value)) set(o, 1.0);
    }
    set(o, value);
}

template <class Obj, class Get, class Set>
Setting<Obj> MakeSetting(const char* name, Get get, Set set) {
    using T = std::decay_t<std::invoke_result_t<Get, const Obj&>>;
    Setting<Obj> s;
    s.name = name;
    s.save = [get](const Obj& o) { return Codec<T>::Save(get(o)); };
    s.load = [get, set](Obj& o, const QJsonValue& v, const std::string& where, IntRange range) {
        const T value = Codec<T>::Load(v, where);
        if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
            if (std::int64_t(value) < range.lo || std::int64_t(value) > range.hi)
                OutOfRange(where, Codec<T>::Show(value));
        }
        try {
            Assign(o, value, get, set);
        } catch (const Exception& e) {
            OutOfRange(where, Codec<T>::Show(value), e.Message());
        }
        if (!Codec<T>::Same(get(o), value)) OutOfRange(where, Codec<T>::Show(value));
    };
    s.copy = [get, set](const Obj& from, Obj& to) { Assign(to, T(get(from)), get, set); };
    return s;
}

template <class Obj>
Setting<Obj> Step(std::function<void(Obj&)> action) {
    Setting<Obj> s;
    s.load = [action](Obj& o, const QJsonValue&, const std::string&, IntRange) { action(o); };
    s.copy = [action](const Obj&, Obj& to) { action(to); };
    return s;
}

// A published setting by its name: the getter Name() and the setter SetName(v).
#define SETTING(Obj, Name) \
    MakeSetting<Obj>(#Name, [](const Obj& o) { return o.Name(); }, [](Obj& o, const auto& v) { o.Set##Name(v); })
// A setting in pixels, signed.
#define PIXELS(Obj, Name) SETTING(Obj, Name).Within(-kMaxPixels, kMaxPixels)

// The tables, in the order the settings are applied. That order matters where
// a setter touches another setting: Min, Max and StepSize switch AutoSizing
// and AutoStepping off, so those come after them; TickLength 0 switches
// ShowTicks off, so Dimensions come before Appearance; PointShape adjusts
// PointSize; ZeroValue switches AutoZero off; Font and Color switch
// ParentFont and ParentColor off. A new setting is one line in its table.

// The graph's own settings besides Plotting and AllowDuplicates, which the
// load handles itself (their setters paint at once).
const std::vector<Setting<TPlotek>>& GraphSettings() {
    static const std::vector<Setting<TPlotek>> table{
        SETTING(TPlotek, DragAllowed),
        SETTING(TPlotek, Color),
        SETTING(TPlotek, ParentColor),
        SETTING(TPlotek, Font),
        SETTING(TPlotek, ParentFont),
        SETTING(TPlotek, BorderStyle),
        SETTING(TPlotek, BevelInner),
        SETTING(TPlotek, BevelOuter),
        PIXELS(TPlotek, BevelWidth),
        PIXELS(TPlotek, BorderWidth),
        SETTING(TPlotek, Ctl3D),
        SETTING(TPlotek, ParentCtl3D),
        SETTING(TPlotek, WheelZoom),
        SETTING(TPlotek, PanAllowed),
        SETTING(TPlotek, ShowCursorReadout),
        SETTING(TPlotek, UsePalette),
        SETTING(TPlotek, Antialiased),
        SETTING(TPlotek, DeferredRepaint),
    };
    return table;
}

const std::vector<Setting<TAxis>>& AxisSettings() {
    static const std::vector<Setting<TAxis>> table{
        SETTING(TAxis, Title),
        SETTING(TAxis, LabelDecimals).Within(-kMaxLabelDecimals, kMaxLabelDecimals),
        SETTING(TAxis, AutoLabelDecimals),
        SETTING(TAxis, LogCycleDivisions),
        SETTING(TAxis, LogScale),
        SETTING(TAxis, Max),
        SETTING(TAxis, Min),
        SETTING(TAxis, StepSize),
        SETTING(TAxis, MinScaleLength),
        SETTING(TAxis, ShowAsTime),
        SETTING(TAxis, DateTimeFormat),
        SETTING(TAxis, DateTickType),
        SETTING(TAxis, ShowAxis),
        SETTING(TAxis, Reversed),
        SETTING(TAxis, OffsetType),
        SETTING(TAxis, Offset),
        SETTING(TAxis, Gridlines),
        SETTING(TAxis, AutoSizing),
        SETTING(TAxis, AutoStepping),
        SETTING(TAxis, AvoidLabelOverlap),
    };
    return table;
}

const std::vector<Setting<TDimensions>>& DimensionsSettings() {
    static const std::vector<Setting<TDimensions>> table{
        SETTING(TDimensions, BottomMargin),
        SETTING(TDimensions, LeftMargin),
        SETTING(TDimensions, RightMargin),
        SETTING(TDimensions, TopMargin),
        SETTING(TDimensions, TickLength),
        PIXELS(TDimensions, XAxisTitleOffset),
        PIXELS(TDimensions, XAxisLabelOffset),
        PIXELS(TDimensions, YAxisTitleOffset),
        PIXELS(TDimensions, YAxisLabelOffset),
        PIXELS(TDimensions, GraphTitleOffset),
        SETTING(TDimensions, PrintXOffsetPct),
        SETTING(TDimensions, PrintYOffsetPct),
        SETTING(TDimensions, PrintScalePct),
    };
    return table;
}

const std::vector<Setting<TAppearance>>& AppearanceSettings() {
    static const std::vector<Setting<TAppearance>> table{
        SETTING(TAppearance, AxesColor),
        SETTING(TAppearance, BackgroundColor),
        SETTING(TAppearance, PrintBkgndColor),
        SETTING(TAppearance, ErrorCaption),
        SETTING(TAppearance, GridColor),
        SETTING(TAppearance, GridStyle),
        SETTING(TAppearance, ShowGraphLabels),
        SETTING(TAppearance, PlotOffGraph),
        SETTING(TAppearance, ShowMarks),
        SETTING(TAppearance, ShowTicks),
        SETTING(TAppearance, GraphTitle),
        // MaxSteps at its highest first, so that every MinSteps that suits the
        // final MaxSteps is taken whatever the limits were before.
        Step<TAppearance>([](TAppearance& a) { a.SetMaxSteps(90); }),
        SETTING(TAppearance, MinSteps),
        SETTING(TAppearance, MaxSteps),
        SETTING(TAppearance, TitleFont),
        SETTING(TAppearance, LabelFont),
        SETTING(TAppearance, CrossAtZero),
        SETTING(TAppearance, CrossColor),
        SETTING(TAppearance, Crosslength),
        SETTING(TAppearance, PrintLineStyle),
    };
    return table;
}

const std::vector<Setting<TLegend>>& LegendSettings() {
    static const std::vector<Setting<TLegend>> table{
        SETTING(TLegend, visible),
        SETTING(TLegend, color),
        SETTING(TLegend, borderStyle),
        SETTING(TLegend, Layout),
        PIXELS(TLegend, top),
        PIXELS(TLegend, left),
        PIXELS(TLegend, width),
        PIXELS(TLegend, height),
        SETTING(TLegend, font),
        PIXELS(TLegend, SymbolSpace),
        PIXELS(TLegend, XMargin),
        PIXELS(TLegend, YMargin),
        SETTING(TLegend, ShowStatistics),
    };
    return table;
}

// Each series' settings; its Number and points are handled by the load.
const std::vector<Setting<TSeries>>& SeriesSettings() {
    static const std::vector<Setting<TSeries>> table{
        SETTING(TSeries, Name),
        MakeSetting<TSeries>(
            "YAxis",
            [](const TSeries& s) { return &s.YAxis() == &s.Graph().YAxis_Second() ? kSecondYAxis : kMainYAxis; },
            [](TSeries& s, SeriesAxis a) {
                s.SetYAxis(a == kSecondYAxis ? s.Graph().YAxis_Second() : s.Graph().YAxis());
            }),
        SETTING(TSeries, Visible),
        SETTING(TSeries, ShowLines),
        SETTING(TSeries, ShowPoints),
        SETTING(TSeries, LineColor),
        SETTING(TSeries, PointColor),
        SETTING(TSeries, BoundsColor),
        SETTING(TSeries, PointShape),
        SETTING(TSeries, LineStyle),
        SETTING(TSeries, BoundsLineStyle),
        SETTING(TSeries, PointSize),
        SETTING(TSeries, Bound1),
        SETTING(TSeries, Bound2),
        SETTING(TSeries, BoundsType),
        SETTING(TSeries, LegendStatus),
        SETTING(TSeries, RegressionColor),
        SETTING(TSeries, RegressionStyle),
        SETTING(TSeries, RegressionType),
        SETTING(TSeries, ControlValue1),
        SETTING(TSeries, ControlValue2),
        SETTING(TSeries, ZeroValue),
        SETTING(TSeries, AutoZero),
        SETTING(TSeries, MaxPoints),
        SETTING(TSeries, ShowConfidenceLines),
        SETTING(TSeries, ConfidenceLevel),
        SETTING(TSeries, QcRules),
        // The control target is one setter of two values: the mean first,
        // then the SD (0, the default, means the series' own statistics).
        MakeSetting<TSeries>(
            "QcTargetMean", [](const TSeries& s) { return s.QcTargetMean(); },
            [](TSeries& s, double mean) { s.SetQcTarget(mean, s.QcTargetSD()); }),
        MakeSetting<TSeries>(
            "QcTargetSD", [](const TSeries& s) { return s.QcTargetSD(); },
            [](TSeries& s, double sd) { s.SetQcTarget(s.QcTargetMean(), sd); }),
    };
    return table;
}

#undef SETTING
#undef PIXELS

template <class Obj>
bool InTable(const std::vector<Setting<Obj>>& table, const QString& key) {
    return std::any_of(table.begin(), table.end(), [&](const Setting<Obj>& s) { return s.name && key == s.name; });
}

template <class Obj>
void SaveAll(const std::vector<Setting<Obj>>& table, const Obj& o, QJsonObject& out) {
    for (const Setting<Obj>& s : table)
        if (s.name) out.insert(QLatin1String(s.name), s.save(o));
}

// Assigns every setting of the table to o (a fresh object holding the
// defaults): the value given, or the default for a setting the data leaves out.
template <class Obj>
void LoadAll(const std::vector<Setting<Obj>>& table, Obj& o, const ObjectReader& in) {
    QJsonObject defaults;
    SaveAll(table, o, defaults);
    for (const Setting<Obj>& s : table) {
        const QString key = s.name ? QLatin1String(s.name) : QString();
        s.load(o, s.name && in.Has(key) ? in.Get(key) : defaults.value(key), in.Path(key), s.range);
    }
}

template <class Obj>
void CopyAll(const std::vector<Setting<Obj>>& table, const Obj& from, Obj& to) {
    for (const Setting<Obj>& s : table) s.copy(from, to);
}

// --- the document --------------------------------------------------------------

// The three axes by their section names.
const std::array<const char*, 3> kAxisKeys{"XAxis", "YAxis", "YAxis_Second"};
template <class Graph>
auto& AxisOf(Graph& g, std::size_t i) {
    return i == 0 ? g.XAxis() : i == 1 ? g.YAxis() : g.YAxis_Second();
}

const char* const kTopKeys[] = {"Format", "Version",      "WithPoints", "Graph",  "XAxis",  "YAxis",
                                "YAxis_Second", "Dimensions", "Appearance", "Legend", "Series"};

QJsonValue SavePoint(const TDataPoint& p) { return QJsonArray{Codec<double>::Save(p.X), Codec<double>::Save(p.Y)}; }

// The state read from the data, built aside: the graph-wide settings on a
// scratch graph, each series detached (not in any graph's list, changes held
// back) on the graph being loaded.
struct LoadedState {
    std::unique_ptr<TPlotek> scratch;
    bool plotting = true;
    bool allowDuplicates = false;
    bool withPoints = false;
    std::vector<std::unique_ptr<TSeries>> series;  // ascending by number
};

double LoadCoordinate(const QJsonValue& v, const std::string& where) {
    const double d = Codec<double>::Load(v, where);
    if (!std::isfinite(d)) OutOfRange(where, Codec<double>::Show(d), kNonFiniteMessage);
    return d;
}

void LoadPoints(TSeries& s, const QJsonValue& v, const std::string& where, bool allowDuplicates) {
    if (!v.isArray()) WrongType(where, "a list of [X, Y] pairs", v);
    const QJsonArray points = v.toArray();
    // The point limit is set after the points: restoring a series that held
    // more points than its limit is not a new excess to announce.
    const std::int32_t maxPoints = s.MaxPoints();
    s.SetMaxPoints(std::numeric_limits<std::int32_t>::max());
    double lastX = 0;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const std::string at = where + "[" + std::to_string(i) + "]";
        const QJsonValue p = points.at(i);
        if (!p.isArray() || p.toArray().size() != 2) WrongType(at, "an [X, Y] pair", p);
        const double x = LoadCoordinate(p.toArray().at(0), at + " X");
        const double y = LoadCoordinate(p.toArray().at(1), at + " Y");
        // Saved points are in X order; anything else would not load as saved.
        if (i > 0 && (x < lastX || (x == lastX && !allowDuplicates)))
            Fail(at + ": the points are not in " + (allowDuplicates ? "ascending" : "strictly ascending") +
                 " X order");
        s.AddPoint(x, y);
        lastX = x;
    }
    s.SetMaxPoints(maxPoints);
}

LoadedState ReadState(const QByteArray& data, TPlotek& target) {
    if (data.trimmed().isEmpty()) Fail("the data is empty");
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        Fail("the data is not complete, valid JSON (" + error.errorString().toStdString() + " at offset " +
             std::to_string(error.offset) + ")");
    if (!doc.isObject() || doc.object().value("Format") != QLatin1String(kFormatName))
        Fail("the data is not a Plotek settings file");
    const ObjectReader root(doc.object(), "");
    const std::int64_t version =
        LoadInteger(root.Required("Version"), root.Path("Version"), 1, std::numeric_limits<std::int32_t>::max());
    if (version > TPlotek::kSettingsVersion)
        Fail("the data was written by a newer version of Plotek (settings format " + std::to_string(version) +
             "; this version reads format " + std::to_string(TPlotek::kSettingsVersion) + " and older)");
    root.RefuseOthers([](const QString& k) {
        return std::any_of(std::begin(kTopKeys), std::end(kTopKeys), [&](const char* t) { return k == t; });
    });

    LoadedState state;
    state.withPoints = root.Has("WithPoints") && Codec<bool>::Load(root.Get("WithPoints"), "WithPoints");
    // The scratch graph starts from the defaults and never paints.
    state.scratch = std::make_unique<TPlotek>();
    state.scratch->SetPlotting(false);
    TPlotek& scratch = *state.scratch;

    const ObjectReader graph(root.Has("Graph") ? root.Get("Graph") : QJsonObject(), "Graph");
    if (graph.Has("Plotting")) state.plotting = Codec<bool>::Load(graph.Get("Plotting"), "Graph.Plotting");
    if (graph.Has("AllowDuplicates"))
        state.allowDuplicates = Codec<bool>::Load(graph.Get("AllowDuplicates"), "Graph.AllowDuplicates");
    LoadAll(GraphSettings(), scratch, graph);
    graph.RefuseOthers([](const QString& k) {
        return k == "Plotting" || k == "AllowDuplicates" || InTable(GraphSettings(), k);
    });

    auto section = [&](const char* key) { return ObjectReader(root.Has(key) ? root.Get(key) : QJsonObject(), key); };
    for (std::size_t i = 0; i < kAxisKeys.size(); ++i) {
        const ObjectReader in = section(kAxisKeys[i]);
        LoadAll(AxisSettings(), AxisOf(scratch, i), in);
        in.RefuseOthers([](const QString& k) { return InTable(AxisSettings(), k); });
    }
    const ObjectReader dimensions = section("Dimensions");
    LoadAll(DimensionsSettings(), scratch.Dimensions(), dimensions);
    dimensions.RefuseOthers([](const QString& k) { return InTable(DimensionsSettings(), k); });
    const ObjectReader appearance = section("Appearance");
    LoadAll(AppearanceSettings(), scratch.Appearance(), appearance);
    appearance.RefuseOthers([](const QString& k) { return InTable(AppearanceSettings(), k); });
    const ObjectReader legend = section("Legend");
    LoadAll(LegendSettings(), scratch.Legend(), legend);
    legend.RefuseOthers([](const QString& k) { return InTable(LegendSettings(), k); });

    const QJsonValue list = root.Has("Series") ? root.Get("Series") : QJsonArray();
    if (!list.isArray()) WrongType("Series", "a list", list);
    const QJsonArray entries = list.toArray();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const ObjectReader entry(entries.at(i), "Series entry " + std::to_string(i + 1));
        const auto number = Codec<std::int32_t>::Load(entry.Required("Number"), entry.Path("Number"));
        const std::string where = "Series[" + std::to_string(number) + "]";
        for (const auto& s : state.series)
            if (s->Number() == number) Fail(where + " appears twice");
        const ObjectReader in(entries.at(i), where);
        auto series = std::unique_ptr<TSeries>(new TSeries(target, number));
        series->SetHoldUpdates(true);
        series->SetAllowDuplicates(state.allowDuplicates);
        LoadAll(SeriesSettings(), *series, in);
        if (state.withPoints)
            LoadPoints(*series, in.Required("Points"), in.Path("Points"), state.allowDuplicates);
        in.RefuseOthers([&](const QString& k) {
            return k == "Number" || (state.withPoints && k == "Points") || InTable(SeriesSettings(), k);
        });
        state.series.push_back(std::move(series));
    }
    std::sort(state.series.begin(), state.series.end(),
              [](const auto& a, const auto& b) { return a->Number() < b->Number(); });
    return state;
}

std::string SettingsError(const QString& source, const std::string& why) {
    return "Cannot load the graph settings" + (source.isEmpty() ? std::string() : " from " + Quoted(source)) + ": " +
           why;
}

}  // namespace

QByteArray TPlotek::SaveSettingsToBytes(bool withPoints) const {
    QJsonObject root{{"Format", kFormatName}, {"Version", kSettingsVersion}, {"WithPoints", withPoints}};
    QJsonObject graph{{"Plotting", plotting_}, {"AllowDuplicates", allowDuplicates_}};
    SaveAll(GraphSettings(), *this, graph);
    root.insert("Graph", graph);
    for (std::size_t i = 0; i < kAxisKeys.size(); ++i) {
        QJsonObject o;
        SaveAll(AxisSettings(), AxisOf(*this, i), o);
        root.insert(QLatin1String(kAxisKeys[i]), o);
    }
    QJsonObject dimensions, appearance, legend;
    SaveAll(DimensionsSettings(), Dimensions(), dimensions);
    SaveAll(AppearanceSettings(), Appearance(), appearance);
    SaveAll(LegendSettings(), Legend(), legend);
    root.insert("Dimensions", dimensions);
    root.insert("Appearance", appearance);
    root.insert("Legend", legend);
    QJsonArray series;
    for (const TSeries* s = seriesHead_; s != nullptr; s = s->Next()) {
        QJsonObject o{{"Number", s->Number()}};
        SaveAll(SeriesSettings(), *s, o);
        if (withPoints) {
            QJsonArray points;
            for (const TDataPoint& p : s->Points()) points.append(SavePoint(p));
            o.insert("Points", points);
        }
        series.append(o);
    }
    root.insert("Series", series);
    // Indented to be read by people; with points, where the lists would take
    // a line per number, compact.
    return QJsonDocument(root).toJson(withPoints ? QJsonDocument::Compact : QJsonDocument::Indented);
}

void TPlotek::SaveSettings(const QString& path, bool withPoints) const {
    const QByteArray data = SaveSettingsToBytes(withPoints);
    auto fail = [&path](const QString& reason) {
        throw Exception("Cannot write the file " + Quoted(path) + ": " + reason.toStdString());
    };
    // QSaveFile writes a temporary beside the target and renames it on
    // commit; without a commit the temporary is removed and any old file kept.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) fail(file.errorString());
    if (file.write(data) != data.size()) fail(file.errorString());
    if (!file.commit()) fail(file.errorString());
}

void TPlotek::LoadSettingsFromBytes(const QByteArray& data) { LoadSettingsFrom(data, QString()); }

void TPlotek::LoadSettings(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(SettingsError(path, file.errorString().toStdString()));
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) throw Exception(SettingsError(path, file.errorString().toStdString()));
    LoadSettingsFrom(data, path);
}

void TPlotek::LoadSettingsFrom(const QByteArray& data, const QString& source) {
    LoadedState state;
    try {
        state = ReadState(data, *this);
    } catch (const BadSettings& bad) {
        throw Exception(SettingsError(source, bad.text));
    }

    // From here the data is known to be good. Without points the file's
    // series are created where missing (announced by OnNewSeries like any
    // creation; should a handler fail, those created are removed again and
    // nothing else has changed) and take the settings; other series stay.
    // With points the graph's series become exactly the file's.
    auto find = [this](std::int32_t n) -> TSeries* {
        for (TSeries* s = seriesHead_; s != nullptr; s = s->next_)
            if (s->number_ == n) return s;
        return nullptr;
    };
    if (!state.withPoints) {
        std::vector<TSeries*> created;
        try {
            for (const auto& s : state.series)
                if (find(s->Number()) == nullptr) created.push_back(&Series(s->Number()));
        } catch (...) {
            for (TSeries* s : created) delete s;  // unlinks itself
            throw;
        }
    }

    // No painting until the end; should a change listener fail on the way,
    // the old Plotting comes back.
    struct PlottingScope {
        bool& plotting;
        bool before;
        bool done = false;
        ~PlottingScope() {
            if (!done) plotting = before;
        }
    } plottingScope{plotting_, plotting_};
    plotting_ = false;
    Zoomed = false;  // the axes saved before a zoom belong to the old state

    std::vector<TSeries*> released;  // series whose changes are held back here
    if (state.withPoints) {
        while (seriesHead_ != nullptr) delete seriesHead_;  // each unlinks itself
        TSeries** link = &seriesHead_;
        for (auto& s : state.series) {
            *link = s.release();
            released.push_back(*link);
            link = &(*link)->next_;
        }
    } else {
        for (const auto& loaded : state.series) {
            TSeries& s = *find(loaded->Number());
            if (!s.HoldUpdates()) {
                s.SetHoldUpdates(true);
                released.push_back(&s);
            }
            CopyAll(SeriesSettings(), *loaded, s);
        }
    }
    if (allowDuplicates_ != state.allowDuplicates) {
        allowDuplicates_ = state.allowDuplicates;
        for (TSeries* s = seriesHead_; s != nullptr; s = s->next_) s->SetAllowDuplicates(allowDuplicates_);
    }
    const TPlotek& scratch = *state.scratch;
    CopyAll(GraphSettings(), scratch, *this);
    for (std::size_t i = 0; i < kAxisKeys.size(); ++i) CopyAll(AxisSettings(), AxisOf(scratch, i), AxisOf(*this, i));
    CopyAll(DimensionsSettings(), scratch.Dimensions(), Dimensions());
    CopyAll(AppearanceSettings(), scratch.Appearance(), Appearance());
    CopyAll(LegendSettings(), scratch.Legend(), Legend());
    for (TSeries* s : released) s->SetHoldUpdates(false);
    plottingScope.done = true;
    SetPlotting(state.plotting);
}
