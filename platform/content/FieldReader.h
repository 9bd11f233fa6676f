#pragma once
// Sets editor-set fields from a JSON object of "name": value pairs, by walking
// the record's VisitFields. Each value is checked against the field's kind; a
// fault is reported with its JSON pointer and the field keeps its default.
//
// Scene objects are all made before any reference between them can be set, so
// loaders run two passes over the same JSON: Values (everything but references
// to scene objects) and then Refs (only those).
#include <functional>
#include <set>
#include <string>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "ContentFile.h"
#include "platform/core/Fields.h"

namespace eng::content {

struct FieldContext {
    enum class Pass { Values, Refs };
    FaultSink* faults = nullptr;
    std::string file;
    Pass pass = Pass::Values;
    // Finds the target of a reference ("Player/Model") of the given component type
    // (null: the object itself). Returns false with `error` set when there is none.
    // Null when the content may not refer to scene objects (assets).
    std::function<bool(const std::string& path, const TypeInfo* type, Handle& out, std::string& error)> resolveRef;
    // Loads the asset at a path of the assets folder; null with `error` set on failure.
    std::function<std::shared_ptr<Asset>(const std::string& path, const AssetType& type, std::string& error)> loadAsset;
    // Whether a component of the object at a reference path exposes `op` for
    // calls by name; false with `error` set when none does. Null where that
    // cannot be known yet (a game's own load: code may add the receiver).
    std::function<bool(const std::string& path, const std::string& op, std::string& error)> checkOperation;
    // Where set, gathers the pointers of the fields refused while reading: a
    // fault was reported there, or the asset named there could not be read.
    std::set<std::string>* refused = nullptr;
};

// Applies `fields` (must be an object; the caller checks) to the fields that
// `visit` walks. Unknown names are reported in the Values pass.
void ApplyFields(FieldContext& ctx, const nlohmann::json& fields, const std::string& pointer,
                 const std::function<void(FieldVisitor&)>& visit);

// Runs an object's own check of its content (`check` calls its CheckContent)
// once its fields are read from `file`: each fault goes to `faults` at the
// pointer under `pointer` (the object's "fields") that the check names. One
// at a field in `refused`, or inside one, is left out: that slip has its
// message already, and the check sees only the default it left behind.
void CheckFields(FaultSink& faults, const std::string& file, const std::string& pointer,
                 const std::set<std::string>& refused, const std::function<void(ContentFaults&)>& check);

}  // namespace eng::content
