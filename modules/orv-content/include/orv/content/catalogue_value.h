// Declares how a catalogue record is read and written: every catalogue record
// has its own `json::Value` with the reader and writer in its source file, so
// that its table's keys are looked up through an index.
#pragma once

#include "orv/net/json_record.h"

#define ORV_CATALOGUE_VALUE(T)                                          \
  template <>                                                           \
  struct orv::json::Value<T> {                                          \
    static orv::json::Read<T> read(const orv::json::Node& n);           \
    static orv::json::Ordered write(const T& v);                        \
  };
