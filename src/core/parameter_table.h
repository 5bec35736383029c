#pragma once
// The configuration vocabulary: one row per key with its description, default, limits
// and the field of SequenceSettings it sets. Four tables, one per value type, each
// closed by a terminator row (empty key, no field, zero values).

#include <cstdint>

#include "core/settings.h"

namespace korvane {

template <class T>
struct ParameterEntry {
  char m_key[64];
  T* (*m_field)(SequenceSettings&);  // null in the terminator row
  T m_default;
  T m_min;
  T m_max;
  char m_description[256];
};

// Boolean keys store into bool fields except ChromaDownsamplePhase (a 32-bit flag); a
// boolean row therefore sets through a function.
struct BoolParameterEntry {
  char m_key[64];
  void (*m_set)(SequenceSettings&, bool);  // null in the terminator row
  bool (*m_get)(const SequenceSettings&);   // the value the field holds; null in the terminator row
  bool m_default;
  bool m_min;
  bool m_max;
  char m_description[256];
};

struct TextParameterEntry {
  char m_key[64];
  char* (*m_field)(SequenceSettings&);  // null in the terminator row
  const char* m_default;                 // null: no default text
  char m_description[256];
};

struct ParameterTable {
  static const ParameterEntry<float> kFloat[8];
  static const BoolParameterEntry kBool[5];
  static const ParameterEntry<std::int32_t> kInteger[30];
  static const TextParameterEntry kText[4];
};

}  // namespace korvane
