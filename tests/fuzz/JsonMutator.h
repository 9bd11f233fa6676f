#pragma once
// Changes to a JSON document of the kind a content slip makes: a number set
// to an extreme, a value of the wrong type, a key or an array entry dropped
// or repeated, a reference to another asset, a subtree copied elsewhere.
// Byte-level changes mostly give text that fails to parse; these keep the
// file readable, so the fuzzing reaches the code that uses the values.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fuzz {

class JsonMutator {
public:
    // Strings and keys the changes may put in: the asset paths, tags, type
    // and field names of the shipped content.
    void Learn(const nlohmann::json& doc);
    // Makes 1 to 3 changes to `doc`.
    void Mutate(nlohmann::json& doc, std::mt19937& rng) const;

private:
    void MutateOnce(nlohmann::json& doc, std::mt19937& rng) const;
    nlohmann::json SomeValue(std::mt19937& rng) const;
    double SomeNumber(double was, std::mt19937& rng) const;

    std::vector<std::string> m_Strings;
    std::vector<std::string> m_Keys;
};

}  // namespace fuzz
