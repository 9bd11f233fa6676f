/*
 * Turns random numbers into small edits of a parsed JSON document. Learn builds the vocabulary of
 * strings and keys that the edits draw from; Mutate then applies a few edits in a row. Each edit
 * flattens the whole tree into a list of nodes, picks one and alters it in place, through its own
 * pointer or its parent's. Without a vocabulary, edits that need a key do nothing and strings get
 * a general value instead.
 */
#include "JsonMutator.h"

#include <algorithm>
#include <limits>
#include <set>

namespace fuzz {
namespace {

using nlohmann::json;

// The zero case only avoids a modulo by zero; 0 is no valid index into an empty list, so callers
// that index check for emptiness first.
size_t Below(std::mt19937& rng, size_t n) { return n == 0 ? 0 : rng() % n; }

// Points into the live document, so it holds only until an edit moves or destroys that value.
// `key` counts when the parent is an object, `index` when it is an array.
struct Node {
    json* value;
    json* parent;  // null for the root
    std::string key;
    size_t index = 0;
};

// Lists a value before its children, so the root comes first and the list is never empty: {"a":
// [1, 2]} gives four nodes.
void Collect(json& value, json* parent, const std::string& key, size_t index, std::vector<Node>& out) {
    out.push_back({&value, parent, key, index});
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) Collect(it.value(), &value, it.key(), 0, out);
    } else if (value.is_array()) {
        for (size_t i = 0; i < value.size(); ++i) Collect(value[i], &value, "", i, out);
    }
}

void LearnFrom(const json& value, std::set<std::string>& strings, std::set<std::string>& keys) {
    if (value.is_string()) {
        strings.insert(value.get<std::string>());
    } else if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            keys.insert(it.key());
            LearnFrom(it.value(), strings, keys);
        }
    } else if (value.is_array()) {
        for (const json& v : value) LearnFrom(v, strings, keys);
    }
}

}  // namespace

void JsonMutator::Learn(const json& doc) {
    // Starting from what is already known lets several calls add up; the sets drop duplicates and
    // keep a sorted order that does not depend on the order of learning.
    std::set<std::string> strings(m_Strings.begin(), m_Strings.end()), keys(m_Keys.begin(), m_Keys.end());
    LearnFrom(doc, strings, keys);
    // Asset references with a pointer into the file, and paths that leave the
    // assets folder, beside what the content itself uses.
    for (const char* s : {"", " ", "../build", "/etc/passwd", "templates/Bot#/objects/0", "templates/Bot#/nope",
                          "scenes/Crowd", "levels/Level01#/fields"})
        strings.insert(s);
    m_Strings.assign(strings.begin(), strings.end());
    m_Keys.assign(keys.begin(), keys.end());
}

// From 5 this gives -5, 5000, 0.005, 4 or 6, or an edge value. A huge input times 1000 can
// overflow to infinity, which the JSON library writes out as null.
double JsonMutator::SomeNumber(double was, std::mt19937& rng) const {
    static const double kEdges[] = {0.0,
                                    -0.0,
                                    1.0,
                                    -1.0,
                                    0.5,
                                    1e-30,
                                    -1e-30,
                                    1e30,
                                    -1e30,
                                    1e300,
                                    -1e300,
                                    2147483647.0,
                                    -2147483648.0,
                                    4294967296.0,
                                    9.2233720368547758e18,
                                    std::numeric_limits<double>::denorm_min(),
                                    std::numeric_limits<double>::max()};
    switch (Below(rng, 5)) {
        case 0: return -was;
        case 1: return was * 1000;
        case 2: return was / 1000;
        case 3: return was + (Below(rng, 2) ? 1 : -1);
        default: return kEdges[Below(rng, std::size(kEdges))];
    }
}

json JsonMutator::SomeValue(std::mt19937& rng) const {
    switch (Below(rng, 8)) {
        case 0: return nullptr;
        case 1: return json::array();
        case 2: return json::object();
        case 3: return Below(rng, 2) == 0;
        case 4: return SomeNumber(1, rng);
        case 5: return json::array({SomeNumber(1, rng), SomeNumber(1, rng)});
        case 6: return std::string(Below(rng, 2) ? 5000 : 1, 'x');
        default: return m_Strings.empty() ? json("") : json(m_Strings[Below(rng, m_Strings.size())]);
    }
}

void JsonMutator::Mutate(json& doc, std::mt19937& rng) const {
    const size_t changes = 1 + Below(rng, 3);
    for (size_t i = 0; i < changes; ++i) MutateOnce(doc, rng);
}

void JsonMutator::MutateOnce(json& doc, std::mt19937& rng) const {
    // Collected anew for every edit, since the one before may have invalidated the pointers.
    std::vector<Node> nodes;
    Collect(doc, nullptr, "", 0, nodes);
    const Node n = nodes[Below(rng, nodes.size())];
    json& v = *n.value;
    switch (Below(rng, 9)) {
        case 0:  // the same kind of value, changed
            if (v.is_number()) {
                const double d = SomeNumber(v.get<double>(), rng);
                // The bounds lie inside the int64_t range, so the cast is defined. It truncates: 5
                // / 1000 becomes 0. Otherwise the integer turns into a floating-point value.
                if (v.is_number_integer() && Below(rng, 2) && d >= -9e18 && d <= 9e18)
                    v = static_cast<int64_t>(d);
                else
                    v = d;
            } else if (v.is_boolean()) {
                v = !v.get<bool>();
            } else if (v.is_string() && !m_Strings.empty()) {
                v = m_Strings[Below(rng, m_Strings.size())];
            } else {
                v = SomeValue(rng);
            }
            break;
        case 1:  // a value of another type
            v = SomeValue(rng);
            break;
        case 2:  // drop it from its object or array
            // The root has no parent and stays.
            if (n.parent && n.parent->is_object())
                n.parent->erase(n.key);
            else if (n.parent && n.parent->is_array())
                n.parent->erase(n.index);
            break;
        case 3:  // repeat an array entry, sometimes many times
            if (n.parent && n.parent->is_array()) {
                // Copied first, because push_back may reallocate the array and leave `v` dangling.
                const json copy = v;
                // One time in four, 1 to 60 copies; otherwise one.
                const size_t times = Below(rng, 4) == 0 ? 1 + Below(rng, 60) : 1;
                for (size_t k = 0; k < times; ++k) n.parent->push_back(copy);
            }
            break;
        case 4:  // a key the content knows, with some value
            if (v.is_object() && !m_Keys.empty()) v[m_Keys[Below(rng, m_Keys.size())]] = SomeValue(rng);
            break;
        case 5: {  // a subtree copied over another
            const Node& from = nodes[Below(rng, nodes.size())];
            if (from.value != &v) {
                // The source may lie inside `v` or contain it, so it is copied before the
                // assignment destroys the old value. The root of {"a": 1} put over its 1 gives
                // {"a": {"a": 1}}.
                const json copy = *from.value;
                v = copy;
            }
            break;
        }
        case 6:  // an array emptied or cut short
            // The cut falls between 0 and size - 1, so at least one entry goes; 0 empties the
            // array.
            if (v.is_array() && !v.empty()) v.erase(v.begin() + static_cast<std::ptrdiff_t>(Below(rng, v.size())), v.end());
            break;
        case 7:  // two entries of an array swapped
            if (v.is_array() && v.size() > 1) std::swap(v[Below(rng, v.size())], v[Below(rng, v.size())]);
            break;
        default:  // a key renamed (a misspelt field)
            if (n.parent && n.parent->is_object() && !m_Keys.empty()) {
                // Saved before the erase destroys `v`. If the new key already exists in the
                // object, its value is overwritten.
                const json copy = v;
                n.parent->erase(n.key);
                (*n.parent)[m_Keys[Below(rng, m_Keys.size())]] = copy;
            }
            break;
    }
}

}  // namespace fuzz
