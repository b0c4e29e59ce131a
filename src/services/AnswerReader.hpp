#pragma once

// Reading records from an answer body. Every service operation that reads a
// record goes through one of these three, and nothing else in the services
// parses a body. They read with simdjson and give the nlohmann reader's
// verdict on every body (see entities/FastReader.hpp):
//   object<R>(body)   the record under "result" when the body is a non-empty
//                     JSON object whose "result" is an object that decodes as R
//   array<R>(body)    the records of a "result" array that decode as R, in
//                     order, misfits skipped; absent when there is no array
//   firstOf<R>(body)  the first element of a "result" array that decodes as R

#include "entities/FastReader.hpp"

namespace tavren::answer {

using fast::array;
using fast::firstOf;
using fast::object;

}  // namespace tavren::answer
