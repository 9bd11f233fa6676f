/*
 * Turns scene and template JSON into a tree of nodes, then either makes live objects from the tree
 * or checks it without making any. Parser fills the nodes, loading templates through the cache as
 * it meets them, and leaves component fields as pointers into the JSON that the FileTree keeps.
 * Builder copies a tree into a scene: Build makes objects and applies plain values, then
 * ResolveRefs sets references and runs the components' own checks. CheckTree does the same work on
 * scratch components, asking NodeView what a node would be once built. Instantiate copies one
 * template into a running engine.
 */
#include "SceneFile.h"

#include <cmath>
#include <set>

#include "FieldReader.h"
#include "Template.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Transform.h"

namespace eng::content {
using nlohmann::json;

namespace {

// ---------------------------------------------------------------- parsing

class Parser {
public:
    // Keeps references to both arguments, so they must outlive the parser. Faults go to the
    // cache's sink.
    Parser(const std::string& file, AssetCache& cache) : m_File(file), m_Cache(cache), m_Faults(cache.faults()) {}

    // Returns nothing when the object has to be skipped whole: it is not a JSON object, or its
    // template could not be had. Any other bad key costs just that key, and the object is returned
    // with the rest.
    std::optional<ObjectNode> Object(const json& j, const std::string& p) {
        if (!j.is_object()) {
            Fault(p, "expected an object description, got " + KindOf(j) + "; skipped");
            return std::nullopt;
        }
        ObjectNode n;
        n.pointer = p;
        // Done ahead of the loop, whatever the order of the keys. Without its template the object
        // is dropped, so nothing else in it is parsed or reported.
        if (auto t = j.find("template"); t != j.end()) {
            n.instanceOf = Include(*t, PointerJoin(p, "template"));
            if (!n.instanceOf) return std::nullopt;
        }
        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string& key = it.key();
            const json& v = it.value();
            const std::string kp = PointerJoin(p, key);
            if (key == "template") {
                continue;
            } else if (key == "name") {
                if (v.is_string())
                    n.name = v.get<std::string>();
                else
                    Expected(kp, "a string", v);
            } else if (key == "tag") {
                if (v.is_string())
                    n.tag = v.get<std::string>();
                else
                    Expected(kp, "a string", v);
            } else if (key == "layer") {
                // The JSON library marks integers as signed or unsigned, and is_number_integer is
                // true for both. Each kind is therefore read in its own type: 31 is taken, while
                // 32, -1 and 2.5 are refused and the layer stays unset.
                if (v.is_number_integer() && !v.is_number_unsigned() && v.get<int64_t>() >= 0 && v.get<int64_t>() <= 31)
                    n.layer = static_cast<int32_t>(v.get<int64_t>());
                else if (v.is_number_unsigned() && v.get<uint64_t>() <= 31)
                    n.layer = static_cast<int32_t>(v.get<uint64_t>());
                else
                    Fault(kp, "expected a layer number from 0 to 31, got " + NumberText(v));
            } else if (key == "active") {
                if (v.is_boolean())
                    n.active = v.get<bool>();
                else
                    Expected(kp, "true or false", v);
            } else if (key == "transform") {
                Placement(v, kp, n);
            } else if (key == "components") {
                Components(v, kp, n);
            } else if (key == "children") {
                if (!v.is_array()) {
                    Expected(kp, "an array of objects", v);
                    continue;
                }
                // A child that cannot be read is left out and its siblings stay. Pointers use the
                // index in the JSON, so after a skipped child 0 the next one is still
                // "children/1".
                for (size_t i = 0; i < v.size(); ++i)
                    if (auto c = Object(v[i], PointerJoin(kp, i))) n.children.push_back(std::move(*c));
            } else {
                Fault(kp, "unknown key; an object has name, tag, layer, active, transform, components, children "
                          "and template");
            }
        }
        return n;
    }

    void Fault(const std::string& p, const std::string& message) { m_Faults.Add(m_File, p, message); }
    void Expected(const std::string& p, const std::string& what, const json& got) {
        Fault(p, "expected " + what + ", got " + KindOf(got));
    }

private:
    std::shared_ptr<Template> Include(const json& v, const std::string& p) {
        if (!v.is_string()) {
            Fault(p, "expected a template path, got " + KindOf(v) + "; the object is skipped");
            return nullptr;
        }
        const std::string path = v.get<std::string>();
        // templateChain has one entry for each template being parsed right now, pushed by
        // ParseTemplateFile. An include written in a scene finds it empty, and one inside that
        // template finds one entry.
        if (m_Cache.templateChain.size() >= kMaxTemplateNesting) {
            Fault(p, "templates nested more than " + std::to_string(kMaxTemplateNesting) + " deep; \"" + path +
                         "\" is skipped");
            return nullptr;
        }
        std::string error;
        // The cast does no check of its own: it relies on Load giving back an asset of the type
        // asked for.
        auto t = std::static_pointer_cast<Template>(m_Cache.Load(path, Template::StaticAssetType(), error));
        if (!t) {
            // Empty: the template's own faults were reported, once, with its file.
            if (!error.empty()) Fault(p, error + "; the object is skipped");
            return nullptr;
        }
        // A template met again while it is still being read has no finished tree, which is how a
        // cycle shows. If a includes b and b includes a, the message lists the files in the chain
        // and then the path that closed the loop.
        if (t->loading || !t->tree()) {
            std::string chain;
            for (const std::string& f : m_Cache.templateChain) chain += f + " -> ";
            Fault(p, "the template includes itself: " + chain + path + "; the object is skipped");
            return nullptr;
        }
        return t;
    }

    // A position farther out than this is a slip of the keyboard, not a
    // place: the physics keeps nothing beyond it, and squared distances out
    // there leave float's range. Refused, the object stays at its default.
    static constexpr double kFarthestPosition = 1e7;

    // `farthest`, when given, bounds each component (see kFarthestPosition).
    std::optional<Vector3> Vec3(const json& v, const std::string& p, std::optional<double> farthest = std::nullopt) {
        if (!v.is_array() || v.size() != 3) {
            Expected(p, "an array of 3 numbers", v);
            return std::nullopt;
        }
        Vector3 out;
        for (size_t i = 0; i < 3; ++i) {
            const json& e = v[i];
            if (!e.is_number()) {
                Expected(PointerJoin(p, i), "a number", e);
                return std::nullopt;
            }
            double d = e.get<double>();
            // 3.4e38 lies just under float's largest value, so the cast below cannot overflow.
            if (!std::isfinite(d) || std::fabs(d) > 3.4e38) {
                Fault(PointerJoin(p, i), NumberText(e) + " is out of range for a float");
                return std::nullopt;
            }
            // Tested per component, not as a distance: [9000000, 9000000, 0] passes, while
            // [20000000, 0, 0] is refused at index 0.
            if (farthest && std::fabs(d) > *farthest) {
                Fault(PointerJoin(p, i), NumberText(e) + " is farther than " +
                                             std::to_string(static_cast<int64_t>(*farthest)) + " from the origin");
                return std::nullopt;
            }
            out[static_cast<int>(i)] = static_cast<float>(d);
        }
        return out;
    }

    void Placement(const json& v, const std::string& p, ObjectNode& n) {
        if (!v.is_object()) {
            Expected(p, "an object with position, rotation and scale", v);
            return;
        }
        for (auto it = v.begin(); it != v.end(); ++it) {
            const std::string kp = PointerJoin(p, it.key());
            if (it.key() == "position") {
                // A refused vector leaves the optional empty. The object then keeps its default
                // or, for an instance, the value from its template. The same holds for rotation
                // and scale.
                n.position = Vec3(it.value(), kp, kFarthestPosition);
            } else if (it.key() == "rotation") {
                if (auto e = Vec3(it.value(), kp)) n.rotation = math::Euler(*e);
            } else if (it.key() == "scale") {
                n.scale = Vec3(it.value(), kp);
            } else {
                Fault(kp, "unknown key; a transform has position, rotation (Euler degrees) and scale");
            }
        }
    }

    void Components(const json& v, const std::string& p, ObjectNode& n) {
        if (!v.is_array()) {
            Expected(p, "an array of components", v);
            return;
        }
        for (size_t i = 0; i < v.size(); ++i) {
            const json& c = v[i];
            const std::string cp = PointerJoin(p, i);
            if (!c.is_object()) {
                Fault(cp, "expected a component description, got " + KindOf(c) + "; skipped");
                continue;
            }
            // Without a usable type the component is skipped and the loop goes on with the next
            // one, so one bad entry does not cost the others.
            auto t = c.find("type");
            if (t == c.end() || !t->is_string()) {
                Fault(PointerJoin(cp, "type"), t == c.end() ? "the component has no \"type\"; skipped"
                                                            : "expected a type name, got " + KindOf(*t) + "; skipped");
                continue;
            }
            const std::string typeName = t->get<std::string>();
            const TypeInfo* type = TypeInfo::Find(typeName);
            if (!type) {
                Fault(PointerJoin(cp, "type"), "unknown component type \"" + typeName + "\"; skipped");
                continue;
            }
            // Adding a second Transform is refused here. The test comes before the one on create,
            // so the message can point to the "transform" key.
            if (type->IsA(Transform::StaticType())) {
                Fault(PointerJoin(cp, "type"), "every object has its Transform; set it with \"transform\"; skipped");
                continue;
            }
            // Past this test the type can be made on its own. CheckNode relies on that and calls
            // create without testing it.
            if (!type->create) {
                Fault(PointerJoin(cp, "type"), "the type \"" + typeName + "\" cannot be made on its own; skipped");
                continue;
            }
            ComponentNode cn;
            cn.type = type;
            cn.pointer = cp;
            for (auto it = c.begin(); it != c.end(); ++it) {
                const std::string kp = PointerJoin(cp, it.key());
                if (it.key() == "type") continue;
                // true is accepted for any component, but false needs a Behaviour. After a fault
                // `enabled` stays unset and the component itself is still kept.
                if (it.key() == "enabled") {
                    if (!it->is_boolean())
                        Expected(kp, "true or false", *it);
                    else if (!it->get<bool>() && !type->IsA(Behaviour::StaticType()))
                        Fault(kp, "a " + typeName + " is always enabled; only behaviours can start disabled");
                    else
                        cn.enabled = it->get<bool>();
                } else if (it.key() == "fields") {
                    // This keeps a pointer into the document, not a copy, so the node is good for
                    // as long as the FileTree's `doc`.
                    if (it->is_object())
                        cn.fields = &*it;
                    else
                        Expected(kp, "an object of field values", *it);
                } else {
                    Fault(kp, "unknown key; a component has type, enabled and fields");
                }
            }
            n.components.push_back(cn);
        }
    }

    const std::string& m_File;
    AssetCache& m_Cache;
    FaultSink& m_Faults;
};

// An unknown key at the top of a file is reported, but it does not stop the load.
bool CheckKeys(const json& doc, std::initializer_list<const char*> keys, const std::string& file, FaultSink& faults) {
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        bool known = false;
        for (const char* k : keys) known = known || it.key() == k;
        if (!known) faults.Add(file, PointerJoin("", it.key()), "unknown key");
    }
    return true;
}

// An instance `depth` templates down that would make one more than the limit
// is left out. The parse refuses such an include too, but only counts the
// templates it is reading at that moment: a template read earlier (by another
// copy, or by a template field) comes back whole, with everything it nests, so
// the limit is held again where copies are made and checked. Reported once per
// include, not with every copy that reaches it.
bool NestedTooDeep(const ObjectNode& n, size_t depth, const std::string& file, FaultSink& faults,
                   AssetCache& cache) {
    // `depth` counts the templates around the node, not its place among parents and children. With
    // a limit of 8, an include at depth 7 would pass and one at depth 8 would be left out.
    if (!n.instanceOf || depth < kMaxTemplateNesting) return false;
    const std::string p = PointerJoin(n.pointer, "template");
    // File and pointer together name one include, and insert tells whether it is new. The result
    // is true for later copies as well, so they are skipped without another message.
    if (cache.nestingReported.insert(file + "#" + p).second)
        faults.Add(file, p, "templates nested more than " + std::to_string(kMaxTemplateNesting) + " deep; \"" +
                                n.instanceOf->path() + "\" is skipped");
    return true;
}

// ---------------------------------------------------------------- building

// The fields of a component written without any: every field keeps its
// default, and the component's own check still looks at them.
const json& NoFields() {
    // Static, because callers keep a reference to it after the call.
    static const json none = json::object();
    return none;
}

// A component made by Build that ResolveRefs has yet to finish. `node` points into the tree, so
// the tree must outlive the list. The component is held by Ref because it may be gone by then.
struct Pending {
    Ref<Component> component;
    const ComponentNode* node;
    std::set<std::string> refused;  // fields refused so far (FieldContext::refused)
};

// One step of a path ("Model" of "Player/Model") must name exactly one
// sibling: none or several are refused with the reason in `error`.
bool OnePathMatch(int matches, const std::string& path, const std::string& part, size_t start, bool underParent,
                  std::string& error) {
    if (matches == 0) {
        // start - 1 leaves out the slash. For "Player/Model" the second step starts at 7, so the
        // parent named in the message is "Player". underParent implies that start is at least 1.
        error = "nothing at \"" + path + "\": no object named \"" + part + "\"" +
                (underParent ? " under \"" + path.substr(0, start - 1) + "\"" : "");
        return false;
    }
    if (matches > 1) {
        error = "\"" + path + "\" is ambiguous: " + std::to_string(matches) + " objects are named \"" + part + "\"";
        return false;
    }
    return true;
}

// The object a path names among `tops` ("Player/Model": a top named Player,
// then its child named Model). A name that more than one sibling has is refused
// rather than guessed.
eng::Object* FindByPath(const std::vector<eng::Object*>& tops, const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "an empty reference path";
        return nullptr;
    }
    eng::Object* current = nullptr;
    size_t start = 0;
    // "Player/Model" has 12 characters: the steps start at 0 and 7, then start becomes 13 and the
    // loop ends. "Player/" reaches start 7, equal to its size, so an empty name is looked up too
    // and the stray slash is not ignored.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        eng::Object* found = nullptr;
        int matches = 0;
        auto consider = [&](eng::Object* o) {
            // Counting goes on after the first match, since OnePathMatch needs the number to tell
            // an ambiguous name from a good one.
            if (o && o->name() == part) {
                if (!found) found = o;
                ++matches;
            }
        };
        if (!current)
            for (eng::Object* o : tops) consider(o);
        else
            for (Transform* c : current->transform().children()) consider(&c->gameObject());
        if (!OnePathMatch(matches, path, part, start, current != nullptr, error)) return nullptr;
        current = found;
        start = end + 1;
    }
    return current;
}

// Use one Builder per scene load or per copy: the object count, the template depth and the single
// report of the cap run on through nested templates.
class Builder {
public:
    Builder(Scene& scene, FaultSink& faults, AssetCache& cache) : m_Scene(scene), m_Faults(faults), m_Cache(cache) {}

    // Makes the node's object with its components and children, and appends to `pending` what
    // ResolveRefs must finish. Null means the node was skipped with all under it. `faults` may be
    // a quiet sink, so the object cap and the nesting limit report to m_Faults and are heard even
    // from a repeated copy.
    eng::Object* Build(const ObjectNode& n, Transform* parent, const std::string& file, std::vector<Pending>& pending,
                       FaultSink& faults) {
        if (m_Made >= maxObjectsPerBuild) {
            if (!m_CapReported)
                m_Faults.Add(file, n.pointer, "more than " + std::to_string(maxObjectsPerBuild) +
                                                  " objects in one scene or copy; this and the rest are skipped");
            m_CapReported = true;
            return nullptr;
        }
        eng::Object* o = nullptr;
        if (NestedTooDeep(n, m_Depth, file, m_Faults, m_Cache)) return nullptr;
        if (n.instanceOf) {
            // The template's inner references are resolved before this returns, while its root
            // still bears its own name. Renaming any earlier would break template paths that start
            // with that name.
            o = BuildTemplate(*n.instanceOf, parent);
            if (!o) return nullptr;
            if (n.name) o->SetName(*n.name);
        } else {
            o = m_Scene.engine().CreateObjectIn(m_Scene, n.name.value_or("GameObject"), parent);
            // Instances are not counted here, because their root was counted by the Build calls
            // under BuildTemplate.
            ++m_Made;
        }
        // What the instance writes goes on top of the template's values, and what it leaves out
        // stays as the template set it. Its components and children below are added to those the
        // template brought.
        if (n.tag) o->SetTag(*n.tag);
        if (n.layer) o->SetLayer(*n.layer);
        Transform& t = o->transform();
        if (n.position) t.SetLocalPosition(*n.position);
        if (n.rotation) t.SetLocalRotation(*n.rotation);
        if (n.scale) t.SetLocalScale(*n.scale);
        for (const ComponentNode& cn : n.components) {
            Component* c = o->AddComponent(*cn.type);
            if (!c) {
                faults.Add(file, cn.pointer, "the component could not be added");
                continue;
            }
            if (cn.enabled && !*cn.enabled) {
                if (auto* b = dynamic_cast<Behaviour*>(c))
                    b->SetEnabled(false);
                else
                    faults.Add(file, PointerJoin(cn.pointer, "enabled"), "a " + cn.type->name + " cannot be disabled");
            }
            std::set<std::string> refused;
            // Plain values and assets are set now, references later, once all objects of the file
            // exist. The refused pointers travel on in Pending for the check that follows.
            if (cn.fields) {
                FieldContext ctx = Context(file, faults, FieldContext::Pass::Values);
                ctx.refused = &refused;
                ApplyFields(ctx, *cn.fields, PointerJoin(cn.pointer, "fields"), [c](FieldVisitor& v) { c->VisitFields(v); });
            }
            // Queued even when the component has no fields, because its own check still has to
            // run.
            pending.push_back({Ref<Component>(c), &cn, std::move(refused)});
        }
        // Children share the pending list, so their paths also start from the tops of this file. A
        // skipped child needs no handling here, as its reason was reported.
        for (const ObjectNode& child : n.children) Build(child, &t, file, pending, faults);
        // Last, so the children were made under an active parent and take the flag from it.
        if (n.active) o->SetActive(*n.active);
        return o;
    }

    // Makes a copy of the template under `parent` and returns its root, with references inside the
    // template already set. Only the first root is built, since a template has one.
    eng::Object* BuildTemplate(const Template& tpl, Transform* parent) {
        const auto& tree = tpl.tree();
        if (!tree || tree->roots.empty()) {
            Log::Error("The template \"" + tpl.path() + "\" is empty or could not be read; nothing made");
            return nullptr;
        }
        FaultSink quiet = FaultSink::Quiet();
        // The flag sits on the shared template, so its faults are reported with the first copy and
        // kept quiet for later ones. Without it, a hundred copies would repeat the same messages.
        FaultSink& faults = tpl.faultsReported ? quiet : m_Faults;
        const_cast<Template&>(tpl).faultsReported = true;
        // The template gets a list of its own, resolved below against its own root. Its paths
        // therefore cannot reach objects of the file that uses it.
        std::vector<Pending> pending;
        // Raised just while the template's nodes are built, so that NestedTooDeep sees how deep
        // their includes are.
        ++m_Depth;
        eng::Object* root = Build(tree->roots.front(), parent, tree->file, pending, faults);
        --m_Depth;
        if (root) ResolveRefs({root}, pending, tree->file, faults);
        return root;
    }

    // Sets the references, then runs each component's own check of its
    // content: once a component's fields are all set, before its Awake.
    void ResolveRefs(const std::vector<eng::Object*>& tops, std::vector<Pending>& pending, const std::string& file,
                     FaultSink& faults) {
        for (Pending& p : pending) {
            // The component may have been destroyed since it was queued; then nothing is left to
            // set or check.
            Component* c = p.component.Get();
            if (!c) continue;
            const std::string fp = PointerJoin(p.node->pointer, "fields");
            FieldContext ctx = Context(file, faults, FieldContext::Pass::Refs);
            // The set filled in the Values pass goes on growing here, so CheckFields below knows
            // the refusals of both passes.
            ctx.refused = &p.refused;
            // `tops` is captured by reference, which holds because ctx does not outlive this turn
            // of the loop.
            ctx.resolveRef = [&tops](const std::string& path, const TypeInfo* type, Handle& out, std::string& error) {
                eng::Object* o = FindByPath(tops, path, error);
                if (!o) return false;
                // No type means the field wants the object itself, not one of its components.
                if (!type) {
                    out = o->handle();
                    return true;
                }
                Component* target = o->GetComponent(*type);
                if (!target) {
                    error = "\"" + path + "\" has no " + type->name;
                    return false;
                }
                out = target->handle();
                return true;
            };
            ApplyFields(ctx, p.node->fields ? *p.node->fields : NoFields(), fp, [c](FieldVisitor& v) { c->VisitFields(v); });
            CheckFields(faults, file, fp, p.refused, [c](ContentFaults& f) { c->CheckContent(f); });
        }
    }

    // Common setup for both passes; ResolveRefs then swaps in the resolver that really looks.
    // checkOperation stays unset, so operation names are not checked while building, just in
    // CheckNode.
    FieldContext Context(const std::string& file, FaultSink& faults, FieldContext::Pass pass) {
        FieldContext ctx;
        ctx.faults = &faults;
        ctx.file = file;
        ctx.pass = pass;
        ctx.loadAsset = [this](const std::string& p, const AssetType& t, std::string& e) { return m_Cache.Load(p, t, e); };
        // Values pass: references are only checked for their kind; any resolver will do.
        ctx.resolveRef = [](const std::string&, const TypeInfo*, Handle&, std::string&) { return false; };
        return ctx;
    }

private:
    Scene& m_Scene;
    FaultSink& m_Faults;
    AssetCache& m_Cache;
    size_t m_Made = 0;
    size_t m_Depth = 0;  // templates being copied, outermost first
    bool m_CapReported = false;
};

// ---------------------------------------------------------------- checking without objects

// What a node is once built: its own description plus, for an instance, the
// template root's name, components and children.
struct NodeView {
    // Takes the node's own name, then that of its template's root, then the same default Build
    // uses. It calls itself because that root may be an instance too.
    static std::string Name(const ObjectNode& n) {
        if (n.name) return *n.name;
        if (n.instanceOf && n.instanceOf->tree() && !n.instanceOf->tree()->roots.empty())
            return Name(n.instanceOf->tree()->roots.front());
        return "GameObject";
    }
    // Appends and does not clear `out`. The template's children come first and the node's own
    // after them, the order in which Build makes them.
    static void Children(const ObjectNode& n, std::vector<const ObjectNode*>& out) {
        if (n.instanceOf && n.instanceOf->tree() && !n.instanceOf->tree()->roots.empty())
            Children(n.instanceOf->tree()->roots.front(), out);
        for (const ObjectNode& c : n.children) out.push_back(&c);
    }
    // Whether a component of the object takes `op` by name (SendMessage).
    static bool Exposes(const ObjectNode& n, std::string_view op) {
        for (const ComponentNode& c : n.components)
            if (c.type->FindOp(op)) return true;
        if (n.instanceOf && n.instanceOf->tree() && !n.instanceOf->tree()->roots.empty())
            return Exposes(n.instanceOf->tree()->roots.front(), op);
        return false;
    }
    static bool Has(const ObjectNode& n, const TypeInfo& type) {
        // Each object has a Transform without listing it, so a reference to that type or to a base
        // of it is met right away.
        if (Transform::StaticType().IsA(type)) return true;
        for (const ComponentNode& c : n.components)
            if (c.type->IsA(type)) return true;
        if (n.instanceOf && n.instanceOf->tree() && !n.instanceOf->tree()->roots.empty())
            return Has(n.instanceOf->tree()->roots.front(), type);
        return false;
    }
    static std::string_view Tag(const ObjectNode& n) {
        // The returned view points into the node or its template, so it is good for as long as
        // they are.
        if (n.tag) return *n.tag;
        if (n.instanceOf && n.instanceOf->tree() && !n.instanceOf->tree()->roots.empty())
            return Tag(n.instanceOf->tree()->roots.front());
        return "Untagged";
    }
    // Whether an object under `n` (not `n` itself, whose tag a copy may
    // override) is tagged `tag`. Templates that use each other many times
    // multiply, so each is searched once (`searched`: found nothing).
    static bool TaggedBelow(const ObjectNode& n, std::string_view tag, std::set<const Template*>& searched) {
        // Entered in `searched` before descending. Meeting the template again means the first
        // search found nothing, as a hit would have ended the whole walk. The root's own tag is
        // left out here because Tag already sees it through the instance.
        if (n.instanceOf && n.instanceOf->tree() && !n.instanceOf->tree()->roots.empty() &&
            searched.insert(n.instanceOf.get()).second && TaggedBelow(n.instanceOf->tree()->roots.front(), tag, searched))
            return true;
        for (const ObjectNode& c : n.children)
            if (Tag(c) == tag || TaggedBelow(c, tag, searched)) return true;
        return false;
    }
};

// Does for nodes what FindByPath does for live objects. The two must agree on names, order and
// ambiguity, or the check would accept paths that fail when the scene is built.
const ObjectNode* FindNode(const std::vector<const ObjectNode*>& tops, const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "an empty reference path";
        return nullptr;
    }
    const ObjectNode* current = nullptr;
    std::vector<const ObjectNode*> level = tops;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        const ObjectNode* found = nullptr;
        int matches = 0;
        for (const ObjectNode* n : level)
            if (NodeView::Name(*n) == part) {
                if (!found) found = n;
                ++matches;
            }
        if (!OnePathMatch(matches, path, part, start, current != nullptr, error)) return nullptr;
        current = found;
        // Children appends, so the old level has to go first; otherwise the next step would also
        // match siblings of the object just found.
        level.clear();
        NodeView::Children(*current, level);
        start = end + 1;
    }
    return current;
}

// Templates that use each other many times multiply, so each template is
// walked once at each depth it is used at (`seen`), not once per copy.
using NestingSeen = std::set<std::pair<const FileTree*, size_t>>;
void CheckNesting(const ObjectNode& n, size_t depth, const std::string& file, FaultSink& faults, AssetCache& cache,
                  NestingSeen& seen) {
    if (NestedTooDeep(n, depth, file, faults, cache)) return;
    // The walk moves into the template one level deeper and under its file name, so a fault there
    // points to the file that holds the include. The depth is part of the key because a template
    // fine at depth 1 may be too deep at 5.
    if (n.instanceOf && n.instanceOf->tree() && !n.instanceOf->tree()->roots.empty() &&
        seen.insert({n.instanceOf->tree().get(), depth + 1}).second)
        CheckNesting(n.instanceOf->tree()->roots.front(), depth + 1, n.instanceOf->tree()->file, faults, cache, seen);
    // Children keep the depth of their parent, since only templates count towards the limit.
    for (const ObjectNode& c : n.children) CheckNesting(c, depth, file, faults, cache, seen);
}

// Checks the components of a node and of the children written under it, without making objects.
// Bad values, references without a target and operation names nobody takes are all reported as
// faults.
void CheckNode(const ObjectNode& n, const std::vector<const ObjectNode*>& tops, const std::string& file,
               FaultSink& faults, AssetCache& cache) {
    for (const ComponentNode& cn : n.components) {
        // A throwaway component that belongs to no object. It takes the values so that its own
        // check has real fields to look at, and is gone at the end of this turn.
        std::unique_ptr<Component> scratch = cn.type->create();
        if (!scratch) continue;
        const std::string fp = PointerJoin(cn.pointer, "fields");
        const json& fields = cn.fields ? *cn.fields : NoFields();
        std::set<std::string> refused;
        FieldContext ctx;
        ctx.refused = &refused;
        ctx.faults = &faults;
        ctx.file = file;
        ctx.loadAsset = [&cache](const std::string& p, const AssetType& t, std::string& e) { return cache.Load(p, t, e); };
        ctx.resolveRef = [&tops](const std::string& path, const TypeInfo* type, Handle& out, std::string& error) {
            const ObjectNode* target = FindNode(tops, path, error);
            if (!target) return false;
            if (type && !NodeView::Has(*target, *type)) {
                error = "\"" + path + "\" has no " + type->name;
                return false;
            }
            // There is no live object to point to, so the field gets an empty handle. Returning
            // true just says that the path and type are right.
            out = Handle{};
            return true;
        };
        ctx.checkOperation = [&tops](const std::string& path, const std::string& op, std::string& error) {
            const ObjectNode* target = FindNode(tops, path, error);
            if (!target) return true;  // the reference itself is reported
            if (NodeView::Exposes(*target, op)) return true;
            error = "no component of \"" + path + "\" takes \"" + op + "\" by name";
            return false;
        };
        // The same context and component serve both passes, in the order a load runs them. List
        // lengths set by the first are needed by the second, and `refused` gathers from both.
        ApplyFields(ctx, fields, fp, [&](FieldVisitor& v) { scratch->VisitFields(v); });
        ctx.pass = FieldContext::Pass::Refs;
        ApplyFields(ctx, fields, fp, [&](FieldVisitor& v) { scratch->VisitFields(v); });
        // What the game does once the fields are set: the component's own check.
        CheckFields(faults, file, fp, refused, [&](ContentFaults& f) { scratch->CheckContent(f); });
    }
    // Goes through the children written in this file, not into the node's template. `tops` is
    // passed on unchanged because paths start at the roots of the file.
    for (const ObjectNode& c : n.children) CheckNode(c, tops, file, faults, cache);
}

}  // namespace

// Returns null when there is no usable root, with the reason already reported. A template is
// nothing without its root, whereas a scene is kept even when objects in it fail.
std::shared_ptr<FileTree> ParseTemplateFile(json doc, const std::string& file, AssetCache& cache) {
    FaultSink& faults = cache.faults();
    auto tree = std::make_shared<FileTree>();
    tree->file = file;
    // The document moves into the tree before it is parsed, because the nodes keep pointers into
    // it. Parsing the argument first would leave them pointing at a moved-from value.
    tree->doc = std::make_shared<const json>(std::move(doc));
    const json& d = *tree->doc;
    CheckKeys(d, {"format", "type", "root"}, file, faults);
    auto r = d.find("root");
    if (r == d.end()) {
        faults.Add(file, "", "a template has one \"root\" object; there is none");
        return nullptr;
    }
    // Stays on the chain just while the root is parsed, so that includes met there can see the
    // nesting and name the cycle. The push and the pop must stay paired, or later templates would
    // seem nested deeper than they are.
    cache.templateChain.push_back(file);
    Parser parser(file, cache);
    std::optional<ObjectNode> root = parser.Object(*r, "/root");
    cache.templateChain.pop_back();
    if (!root) return nullptr;
    tree->roots.push_back(std::move(*root));
    return tree;
}

std::shared_ptr<FileTree> ParseSceneFile(json doc, const std::string& file, AssetCache& cache) {
    FaultSink& faults = cache.faults();
    auto tree = std::make_shared<FileTree>();
    tree->file = file;
    tree->doc = std::make_shared<const json>(std::move(doc));
    const json& d = *tree->doc;
    CheckKeys(d, {"format", "type", "objects"}, file, faults);
    auto objects = d.find("objects");
    if (objects == d.end()) return tree;  // an empty scene is allowed
    if (!objects->is_array()) {
        faults.Add(file, "/objects", "expected an array of objects, got " + KindOf(*objects));
        return tree;
    }
    // A scene does not join templateChain, so templates it includes start from nesting 0. Objects
    // that cannot be read are skipped one by one and the others still load.
    Parser parser(file, cache);
    for (size_t i = 0; i < objects->size(); ++i)
        if (auto n = parser.Object((*objects)[i], PointerJoin("/objects", i))) tree->roots.push_back(std::move(*n));
    return tree;
}

std::vector<eng::Object*> BuildTree(const FileTree& tree, Scene& scene, Transform* parent, FaultSink& faults,
                                    AssetCache& cache) {
    Builder b(scene, faults, cache);
    // One list serves all roots and is resolved after the loop, so the first root may refer to
    // something under the last. Skipped roots are not in the result, which can be shorter than the
    // tree's list.
    std::vector<Pending> pending;
    std::vector<eng::Object*> roots;
    for (const ObjectNode& n : tree.roots)
        if (eng::Object* o = b.Build(n, parent, tree.file, pending, faults)) roots.push_back(o);
    b.ResolveRefs(roots, pending, tree.file, faults);
    return roots;
}

// `depth` is the number of templates the tree already sits in. `seen` starts empty with each call,
// while the cache's record of reported includes lasts longer and keeps messages from repeating.
void CheckNesting(const FileTree& tree, size_t depth, FaultSink& faults, AssetCache& cache) {
    NestingSeen seen;
    for (const ObjectNode& n : tree.roots) CheckNesting(n, depth, tree.file, faults, cache, seen);
}

void CheckTree(const FileTree& tree, FaultSink& faults, AssetCache& cache) {
    std::vector<const ObjectNode*> tops;
    // All roots are gathered before any is checked, because a reference may lead to a later one.
    for (const ObjectNode& n : tree.roots) tops.push_back(&n);
    for (const ObjectNode& n : tree.roots) CheckNode(n, tops, tree.file, faults, cache);
}

}  // namespace eng::content

namespace eng {

// False when the template has no tree. Components that the root gets from a template of its own
// count too.
bool Template::RootHas(const TypeInfo& type) const {
    return m_Tree && !m_Tree->roots.empty() && content::NodeView::Has(m_Tree->roots.front(), type);
}

bool Template::HasObjectTagged(std::string_view tag) const {
    if (!m_Tree || m_Tree->roots.empty()) return false;
    const content::ObjectNode& root = m_Tree->roots.front();
    std::set<const Template*> searched;
    // The root is tested apart, since TaggedBelow looks just at what lies under the node it is
    // given.
    return content::NodeView::Tag(root) == tag || content::NodeView::TaggedBelow(root, tag, searched);
}

// Copies a template into the parent's scene or, without a parent, into the active one. Returns
// null without an engine, when nothing could be made, or when the new object was destroyed while
// it woke.
Object* Instantiate(const Template& original, Transform* parent, std::optional<Vector3> position,
                    std::optional<Quaternion> rotation) {
    Engine* engine = Engine::Current();
    if (!engine) {
        Log::Error("Instantiate of \"" + original.path() + "\" without an engine");
        return nullptr;
    }
    Ref<Object> alive;
    {
        // The batch holds Awake back until this block closes, so components wake with their
        // fields, references and place already set.
        Engine::Batch batch(*engine);
        Scene& scene = parent ? parent->gameObject().scene() : engine->activeScene();
        content::AssetCache& cache = content::AssetCache::Shared();
        // A new Builder per call means that the object cap and the nesting depth start at zero for
        // each copy.
        content::Builder builder(scene, cache.faults(), cache);
        Object* root = builder.BuildTemplate(original, parent);
        // Placed after the build, so a given position or rotation replaces the one written in the
        // template; left out, the template's stays.
        if (root && position) root->transform().SetPosition(*position);
        if (root && rotation) root->transform().SetRotation(*rotation);
        alive = root;
    }
    // Looked up again: closing the batch ran Awake, which may have destroyed it.
    return alive.Get();
}

}  // namespace eng
