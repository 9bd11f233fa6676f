/*
 * Copies values out of a JSON object into the fields that a visit callback walks, and turns bad
 * values into faults carrying a JSON pointer. ApplyFields makes a Reader, lets the callback call
 * one typed method per field, then has it report the keys no field claimed. Lookup finds a field's
 * JSON, the typed method checks it against hints left by Range or Operation, and Fault reports it
 * and notes its pointer in the context's refused set. CheckFields takes such a set later, so a
 * component's own check stays quiet about fields already refused.
 */
#include "FieldReader.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "platform/core/Asset.h"

namespace eng::content {
using nlohmann::json;

namespace {

// Reads one JSON object. A nested record gets a Reader of its own, while list elements are read by
// the same Reader through m_Element. The object is held by bare pointer, so the JSON must outlive
// the Reader.
class Reader final : public FieldVisitor {
public:
    Reader(FieldContext& ctx, const json& object, std::string pointer)
        : m_Ctx(ctx), m_Object(&object), m_Pointer(std::move(pointer)) {}

    // Call this after the visit: Lookup fills m_Seen as fields are walked, so any earlier the keys
    // would all look unknown. Leaving in the Refs pass keeps a key from being reported twice.
    void ReportUnknown() {
        if (m_Ctx.pass != FieldContext::Pass::Values) return;
        for (auto it = m_Object->begin(); it != m_Object->end(); ++it)
            if (!m_Seen.count(it.key())) Fault(PointerJoin(m_Pointer, it.key()), "no field of this name");
    }

    // Waits for the next field method to take it. Both ends are set together, which is why
    // TakeRange can test just m_Min.
    void Range(double min, double max) override {
        m_Min = min;
        m_Max = max;
    }

    void Operation() override { m_OperationNext = true; }

    void Bool(const char* name, bool& v) override {
        (void)TakeRange();  // a range hint belongs to the field right after it
        std::string p;
        const json* j = Lookup(name, p);
        if (!j || !ValuesPass()) return;
        if (!j->is_boolean()) return Expected(p, "true or false", *j);
        v = j->get<bool>();
    }

    void Int(const char* name, int32_t& v) override {
        auto range = TakeRange();
        std::string p;
        const json* j = Lookup(name, p);
        if (!j || !ValuesPass()) return;
        if (auto i = ReadInt(*j, p, range)) v = *i;
    }

    void Float(const char* name, float& v) override {
        auto range = TakeRange();
        std::string p;
        const json* j = Lookup(name, p);
        if (!j || !ValuesPass()) return;
        if (auto d = ReadNumber(*j, p, true, range)) v = static_cast<float>(*d);
    }

    void Double(const char* name, double& v) override {
        auto range = TakeRange();
        std::string p;
        const json* j = Lookup(name, p);
        if (!j || !ValuesPass()) return;
        if (auto d = ReadNumber(*j, p, false, range)) v = *d;
    }

    void String(const char* name, std::string& v) override {
        // The flag has to be read before TakeRange, which clears it. The other way round, an
        // operation name would lose its check.
        const bool operation = std::exchange(m_OperationNext, false);
        (void)TakeRange();
        std::string p;
        const json* j = Lookup(name, p);
        if (!j) return;
        if (!ValuesPass()) {
            // Checked with the references, once the object it goes to is known.
            std::string error;
            // Without a path in m_LastRef (the reference before it was null or absent) there is no
            // object to ask, so the name goes unchecked.
            if (operation && m_Ctx.checkOperation && m_LastRef && j->is_string() &&
                !m_Ctx.checkOperation(*m_LastRef, j->get<std::string>(), error))
                Fault(p, error);
            return;
        }
        if (!j->is_string()) return Expected(p, "a string", *j);
        v = j->get<std::string>();
    }

    void Vec2(const char* name, Vector2& v) override { Vector<2>(name, &v.x); }
    void Vec3(const char* name, Vector3& v) override { Vector<3>(name, &v.x); }
    void Vec4(const char* name, Vector4& v) override { Vector<4>(name, &v.x); }

    void Rotation(const char* name, Quaternion& v) override {
        Vector3 euler{0, 0, 0};
        // A range hint bounds the angles as written in the JSON, before the conversion. On a
        // fault, or in the Refs pass, Vector returns false and v keeps its rotation.
        if (Vector<3>(name, &euler.x)) v = math::Euler(euler);
    }

    void Colour(const char* name, Color& v) override {
        (void)TakeRange();
        std::string p;
        const json* j = Lookup(name, p);
        if (!j || !ValuesPass()) return;
        if (!j->is_array() || (j->size() != 3 && j->size() != 4))
            return Expected(p, "an array of 3 or 4 numbers (red, green, blue, alpha)", *j);
        // Alpha starts at 1, so [1, 0.5, 0] gives an opaque colour. The numbers are gathered in c
        // first, because a bad third number must not leave v half changed.
        float c[4] = {0, 0, 0, 1};
        for (size_t i = 0; i < j->size(); ++i) {
            auto d = ReadNumber((*j)[i], PointerJoin(p, i), true, std::nullopt);
            if (!d) return;
            c[i] = static_cast<float>(*d);
        }
        v = Color{c[0], c[1], c[2], c[3]};
    }

    void Enum(const char* name, int32_t& value, std::span<const EnumEntry> entries) override {
        (void)TakeRange();
        std::string p;
        const json* j = Lookup(name, p);
        if (!j || !ValuesPass()) return;
        if (j->is_string()) {
            const std::string& s = j->get_ref<const std::string&>();
            for (const EnumEntry& e : entries)
                if (s == e.name) {
                    value = e.value;
                    return;
                }
            return Fault(p, "\"" + s + "\" is not one of " + Names(entries));
        }
        if (j->is_number_integer()) {
            // Unsigned values above INT64_MAX are clamped before the cast. Otherwise
            // 18446744073709551615 would wrap to -1 and could match an entry with that value.
            int64_t n = j->is_number_unsigned() ? static_cast<int64_t>(std::min<uint64_t>(j->get<uint64_t>(), INT64_MAX))
                                                : j->get<int64_t>();
            for (const EnumEntry& e : entries)
                if (n == e.value) {
                    value = e.value;
                    return;
                }
            return Fault(p, std::to_string(n) + " is not the number of any of " + Names(entries));
        }
        Expected(p, "a name (" + Names(entries) + ") or its number", *j);
    }

    void List(const char* name, ListAccess& list) override {
        // For a list the range bounds the number of entries. Taking it before the elements are
        // visited keeps it from landing on the first of them.
        auto range = TakeRange();
        std::string p;
        const json* j = Lookup(name, p);
        if (!j) return;
        if (!j->is_array()) {
            if (ValuesPass()) Expected(p, "an array", *j);
            return;
        }
        // The Values pass gives the list its length, and the Refs pass relies on it to set
        // references in place. With a range of 1 to 4, an array of 5 is refused whole and the list
        // stays as it was.
        if (ValuesPass()) {
            if (range && (j->size() < range->first || static_cast<double>(j->size()) > range->second))
                return Fault(p, "the list has " + std::to_string(j->size()) + " entries; it takes " +
                                    RangeText(*range));
            if (list.FixedSize() && list.Size() != j->size())
                return Fault(p, "the array takes exactly " + std::to_string(list.Size()) + " entries, got " +
                                    std::to_string(j->size()));
            list.Resize(j->size());
        } else if (list.Size() != j->size()) {
            return;  // refused in the values pass
        }
        for (size_t i = 0; i < j->size(); ++i) {
            // Elements have no name, so a field method called with a null name gets its JSON from
            // m_Element. An element may itself be a list that sets m_Element again, hence the save
            // and restore around the visit.
            const json* savedElement = m_Element;
            std::string savedPointer = std::move(m_ElementPointer);
            m_Element = &(*j)[i];
            m_ElementPointer = PointerJoin(p, i);
            list.VisitElement(*this, i);
            m_Element = savedElement;
            m_ElementPointer = std::move(savedPointer);
        }
    }

    void Record(const char* name, RecordAccess& record) override {
        (void)TakeRange();
        std::string p;
        const json* j = Lookup(name, p);
        if (!j) return;
        if (!j->is_object()) {
            if (ValuesPass()) Expected(p, "an object", *j);
            return;
        }
        // The inner Reader starts with its own m_Seen, hints and m_LastRef. A key is therefore
        // unknown relative to the record it sits in, and an operation name pairs with a reference
        // in that same record.
        Reader inner(m_Ctx, *j, p);
        record.VisitFields(inner);
        inner.ReportUnknown();
    }

    void ObjectRef(const char* name, RefAccess& ref) override {
        (void)TakeRange();
        std::string p;
        const json* j = Lookup(name, p);
        // Reset before the return for an absent field, so that an operation name after it is not
        // checked against the path of some earlier reference.
        m_LastRef.reset();
        if (!j) return;
        if (j->is_string()) m_LastRef = j->get<std::string>();
        if (!m_Ctx.resolveRef) {
            if (ValuesPass() && !j->is_null()) Fault(p, "only scenes and templates can refer to scene objects");
            return;
        }
        if (ValuesPass()) {
            if (!j->is_null() && !j->is_string()) Expected(p, "a path of object names (\"Player/Model\") or null", *j);
            return;
        }
        // An explicit null clears the reference, whereas an absent key returned above and left the
        // default alone.
        if (j->is_null()) {
            ref.Set(Handle{});
            return;
        }
        // The wrong kind was already reported in the Values pass.
        if (!j->is_string()) return;
        Handle h;
        std::string error;
        if (m_Ctx.resolveRef(j->get<std::string>(), ref.componentType(), h, error))
            ref.Set(h);
        else
            Fault(p, error);
    }

    void AssetRef(const char* name, AssetAccess& asset) override {
        (void)TakeRange();
        std::string p;
        const json* j = Lookup(name, p);
        if (!j || !ValuesPass()) return;
        if (j->is_null()) {
            asset.Set(nullptr);
            return;
        }
        if (!j->is_string()) return Expected(p, "an asset path (\"templates/Bot\") or null", *j);
        if (!m_Ctx.loadAsset) return Fault(p, "assets cannot be loaded here");
        std::string error;
        std::shared_ptr<Asset> a = m_Ctx.loadAsset(j->get<std::string>(), asset.assetType(), error);
        if (!a) {
            if (!error.empty())
                Fault(p, error);
            else if (m_Ctx.refused)
                m_Ctx.refused->insert(p);  // the asset's own faults were reported, with its file
            return;
        }
        // Set does the type check: false means the field did not take the asset, and the fault
        // then names both types.
        if (!asset.Set(a)) Fault(p, "\"" + j->get<std::string>() + "\" is a " + a->assetType().name + ", not a " +
                                        asset.assetType().name);
    }

private:
    bool ValuesPass() const { return m_Ctx.pass == FieldContext::Pass::Values; }

    // Returns null for an absent key, which the callers take as "keep the default". The name
    // counts as seen even then, and in either pass. A null name stands for the list element being
    // visited.
    const json* Lookup(const char* name, std::string& pointer) {
        if (!name) {
            pointer = m_ElementPointer;
            return m_Element;
        }
        m_Seen.insert(name);
        auto it = m_Object->find(name);
        if (it == m_Object->end()) return nullptr;
        pointer = PointerJoin(m_Pointer, name);
        return &*it;
    }

    // The field methods all come through here before Lookup, even those with no use for a range. A
    // hint is thus used up by the next field, also when that field is absent from the JSON, and
    // cannot drift to a later one.
    std::optional<std::pair<double, double>> TakeRange() {
        m_OperationNext = false;  // an operation hint belongs to the text right after it
        if (!m_Min) return std::nullopt;
        auto r = std::make_pair(*m_Min, *m_Max);
        m_Min.reset();
        m_Max.reset();
        return r;
    }

    static std::string Num(double d) {
        // Whole numbers print without a fraction: 5.0 gives "5". The bound of 1e15 keeps the cast
        // well inside int64_t.
        if (d == std::floor(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<int64_t>(d));
        // The shortest text that reads back as the same number: 0.01, not 0.010000.
        char buf[32];
        // 32 characters are enough for the shortest form of any double, so the result needs no
        // error test.
        const auto r = std::to_chars(buf, buf + sizeof buf, d);
        return std::string(buf, r.ptr);
    }
    static std::string RangeText(const std::pair<double, double>& r) {
        // A range of 0 up to kNoMax reads "0 or more", and one of 0 to 0.5 reads "0 to 0.5".
        if (r.second >= FieldVisitor::kNoMax) return Num(r.first) + " or more";
        return Num(r.first) + " to " + Num(r.second);
    }

    std::optional<int32_t> ReadInt(const json& j, const std::string& p, const std::optional<std::pair<double, double>>& range) {
        // JSON keeps 5.0 as a float, so it is refused although its value is whole.
        if (j.is_number_float()) {
            Fault(p, "expected a whole number, got " + NumberText(j));
            return std::nullopt;
        }
        if (!j.is_number_integer()) {
            Expected(p, "a whole number", j);
            return std::nullopt;
        }
        // Compared in the type the number is stored in. 3000000000 is unsigned and above
        // 2147483647, so it is refused. Read as int64_t first, a huge unsigned value could turn
        // negative and seem to fit.
        bool fits = j.is_number_unsigned() ? j.get<uint64_t>() <= static_cast<uint64_t>(INT32_MAX)
                                           : (j.get<int64_t>() >= INT32_MIN && j.get<int64_t>() <= INT32_MAX);
        if (!fits) {
            Fault(p, j.dump() + " does not fit in a 32-bit integer");
            return std::nullopt;
        }
        auto v = static_cast<int32_t>(j.get<int64_t>());
        if (range && (v < range->first || v > range->second)) {
            Fault(p, std::to_string(v) + " is out of range (" + RangeText(*range) + ")");
            return std::nullopt;
        }
        return v;
    }

    std::optional<double> ReadNumber(const json& j, const std::string& p, bool asFloat,
                                     const std::optional<std::pair<double, double>>& range) {
        if (!j.is_number()) {
            Expected(p, "a number", j);
            return std::nullopt;
        }
        double d = j.get<double>();
        const char* kind = asFloat ? "a float" : "a double";
        if (std::isnan(d)) {
            Fault(p, std::string("NaN is not a number; expected ") + kind);
            return std::nullopt;
        }
        // Tested on the double, before a caller narrows it: 1e39 is fine for a double field but
        // too large for a float.
        if (!std::isfinite(d) || (asFloat && std::fabs(d) > std::numeric_limits<float>::max())) {
            // dump() writes a number that is not finite as null, hence the plain wording for that
            // case.
            Fault(p, (std::isfinite(d) ? j.dump() : std::string("the number")) + " is too large for " + kind);
            return std::nullopt;
        }
        if (range && (d < range->first || d > range->second)) {
            Fault(p, j.dump() + " is out of range (" + RangeText(*range) + ")");
            return std::nullopt;
        }
        return d;
    }

    template <int N>
    bool Vector(const char* name, float* out) {
        auto range = TakeRange();  // holds for each component
        std::string p;
        const json* j = Lookup(name, p);
        if (!j || !ValuesPass()) return false;
        if (!j->is_array() || j->size() != N) {
            Expected(p, "an array of " + std::to_string(N) + " numbers", *j);
            return false;
        }
        // Gathered in tmp so that `out` changes whole or not at all. Callers pass &v.x, so the
        // vector's components must lie one after another in memory.
        float tmp[N];
        for (int i = 0; i < N; ++i) {
            auto d = ReadNumber((*j)[static_cast<size_t>(i)], PointerJoin(p, static_cast<size_t>(i)), true, range);
            if (!d) return false;
            tmp[i] = static_cast<float>(*d);
        }
        for (int i = 0; i < N; ++i) out[i] = tmp[i];
        return true;
    }

    static std::string Names(std::span<const EnumEntry> entries) {
        std::string s;
        for (const EnumEntry& e : entries) s += (s.empty() ? "" : ", ") + std::string(e.name);
        return s;
    }

    void Expected(const std::string& p, const std::string& what, const json& got) {
        Fault(p, "expected " + what + ", got " + KindOf(got));
    }
    void Fault(const std::string& p, const std::string& message) {
        m_Ctx.faults->Add(m_Ctx.file, p, message);
        if (m_Ctx.refused) m_Ctx.refused->insert(p);
    }

    FieldContext& m_Ctx;
    const json* m_Object;
    std::string m_Pointer;
    std::unordered_set<std::string> m_Seen;
    // The list element being visited and its pointer. Null while no list is being walked.
    const json* m_Element = nullptr;
    std::string m_ElementPointer;
    std::optional<double> m_Min, m_Max;
    bool m_OperationNext = false;
    std::optional<std::string> m_LastRef;  // the path of the reference field visited last
};

// Hands the faults of a component's own check on to the sink, with the pointer of the object's
// fields put in front. It holds references to all it is given.
class CheckReporter final : public ContentFaults {
public:
    CheckReporter(FaultSink& faults, const std::string& file, const std::string& pointer,
                  const std::set<std::string>& refused)
        : m_Faults(faults), m_File(file), m_Pointer(pointer), m_Refused(refused) {}

    void Add(const std::string& field, const std::string& message) override {
        const std::string p = m_Pointer + field;
        // With "/fields/path" refused, "/fields/path/0" is dropped too, but "/fields/pathWidth"
        // still gets through: after the matching prefix the pointer must end or go on with '/'.
        for (const std::string& r : m_Refused)
            if (p.compare(0, r.size(), r) == 0 && (p.size() == r.size() || p[r.size()] == '/')) return;
        m_Faults.Add(m_File, p, message);
    }

private:
    FaultSink& m_Faults;
    const std::string& m_File;
    const std::string& m_Pointer;
    const std::set<std::string>& m_Refused;
};

}  // namespace

void CheckFields(FaultSink& faults, const std::string& file, const std::string& pointer,
                 const std::set<std::string>& refused, const std::function<void(ContentFaults&)>& check) {
    // The reporter lives for this call alone, so `check` must not keep hold of it.
    CheckReporter reporter(faults, file, pointer, refused);
    check(reporter);
}

void ApplyFields(FieldContext& ctx, const json& fields, const std::string& pointer,
                 const std::function<void(FieldVisitor&)>& visit) {
    Reader r(ctx, fields, pointer);
    visit(r);
    r.ReportUnknown();
}

}  // namespace eng::content
