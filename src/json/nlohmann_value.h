#pragma once

// A parsed value as an nlohmann JSON value, for code that writes it again:
// as `nlohmann::json` an object's keys come out in byte order, as
// `nlohmann::ordered_json` in the order the value holds them. Number kinds
// are kept. Pure; any thread.

#include "json/value.h"

#include <nlohmann/json.hpp>

namespace orvane::json {

template<class J> J to_nlohmann(const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::null:
        return nullptr;
    case Value::Kind::boolean:
        return value.as_bool();
    case Value::Kind::u64:
        return value.as_u64();
    case Value::Kind::i64:
        return value.as_i64();
    case Value::Kind::f64:
        return value.as_f64();
    case Value::Kind::string:
        return value.as_string();
    case Value::Kind::array: {
        J out = J::array();
        for (const auto& element : value.as_array())
            out.push_back(to_nlohmann<J>(element));
        return out;
    }
    case Value::Kind::object: {
        J out = J::object();
        for (const auto& member : value.as_object())
            out[member.key] = to_nlohmann<J>(member.value);
        return out;
    }
    }
    return nullptr;
}

}
