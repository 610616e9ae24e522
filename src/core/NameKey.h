#pragma once
// The 16-bit name key shared by parameter tables and the device's registries and caches:
// CRC-16/MODBUS of the name's bytes with its two bytes exchanged ("123456789" -> 0x374B).
#include <cstdint>
#include <string_view>

uint16_t NameKey(std::string_view name);
