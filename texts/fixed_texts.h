// The fixed texts and the identification number. The definitions are
// generated at build time from the texts definition file (texts/CMakeLists.txt):
// each function builds its text in a stack buffer, one character-table entry
// per position, and hands it out by plain copy-out. None of them tests the
// enable flag or the pointers; the exports in api/exports_texts.cpp do.
#pragma once

#include <cstdint>

namespace texts {

void text_ff12(unsigned char* buf, int32_t* len) noexcept;
void text_ff13(unsigned char* buf, int32_t* len) noexcept;
void text_ff14(unsigned char* buf, int32_t* len) noexcept;
void text_ff16(unsigned char* buf, int32_t* len) noexcept;
void text_ff17(unsigned char* buf, int32_t* len) noexcept;
void text_ff18(unsigned char* buf, int32_t* len) noexcept;
void text_ff19(unsigned char* buf, int32_t* len) noexcept;
void text_ff20(unsigned char* buf, int32_t* len) noexcept;
void text_ff21(unsigned char* buf, int32_t* len) noexcept;
void text_ff22(unsigned char* buf, int32_t* len) noexcept;
void text_ff23(unsigned char* buf, int32_t* len) noexcept;
void text_ff24(unsigned char* buf, int32_t* len) noexcept;
void text_ff25(unsigned char* buf, int32_t* len) noexcept;
void text_ff26(unsigned char* buf, int32_t* len) noexcept;
void text_ff27(unsigned char* buf, int32_t* len) noexcept;
void text_ff28(unsigned char* buf, int32_t* len) noexcept;
void text_ff29(unsigned char* buf, int32_t* len) noexcept;
void text_ff41(unsigned char* buf, int32_t* len) noexcept;
void text_ff42(unsigned char* buf, int32_t* len) noexcept;
void text_ff43(unsigned char* buf, int32_t* len) noexcept;
void text_ff44(unsigned char* buf, int32_t* len) noexcept;
void text_ff45(unsigned char* buf, int32_t* len) noexcept;
void text_ff46(unsigned char* buf, int32_t* len) noexcept;
void text_ff47(unsigned char* buf, int32_t* len) noexcept;
void text_ff48(unsigned char* buf, int32_t* len) noexcept;
void text_ff49(unsigned char* buf, int32_t* len) noexcept;
void text_ff51(unsigned char* buf, int32_t* len) noexcept;
void text_ff53(unsigned char* buf, int32_t* len) noexcept;
void text_ff54(unsigned char* buf, int32_t* len) noexcept;
void text_ff55(unsigned char* buf, int32_t* len) noexcept;
void text_va1(unsigned char* buf, int32_t* len) noexcept;
void text_va2(unsigned char* buf, int32_t* len) noexcept;
void text_va3(unsigned char* buf, int32_t* len) noexcept;
void text_va4(unsigned char* buf, int32_t* len) noexcept;
void text_va5(unsigned char* buf, int32_t* len) noexcept;
void text_vo1(unsigned char* buf, int32_t* len) noexcept;
void text_vo2(unsigned char* buf, int32_t* len) noexcept;
void text_vo3(unsigned char* buf, int32_t* len) noexcept;
void text_vo4(unsigned char* buf, int32_t* len) noexcept;

// The identification number of the definition file: 1 to 2^31 - 1.
int32_t identification_number() noexcept;

}  // namespace texts
