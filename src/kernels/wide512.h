// SPDX-License-Identifier: BSD-2-Clause
// The 512-bit forms of the operations words_wide.h's filters on words are
// written in, for the AVX-512 levels: included inside a kernel file's
// namespace, with CHROMDN_WIDE its target attribute. Each level adds its
// own wide_dot (a pmaddwd and an add, or one vpdpwssd).

using wide = __m512i;
CHROMDN_WIDE inline wide wide_load(const uint16_t* p) { return _mm512_loadu_si512(p); }
CHROMDN_WIDE inline void wide_store(uint16_t* p, wide v) { _mm512_storeu_si512(p, v); }
CHROMDN_WIDE inline wide wide_xor(wide a, wide b) { return _mm512_xor_si512(a, b); }
CHROMDN_WIDE inline wide wide_set32(int v) { return _mm512_set1_epi32(v); }
CHROMDN_WIDE inline wide wide_unpacklo16(wide a, wide b) { return _mm512_unpacklo_epi16(a, b); }
CHROMDN_WIDE inline wide wide_unpackhi16(wide a, wide b) { return _mm512_unpackhi_epi16(a, b); }
// Masked (all lanes on): GCC 12 warns of an uninitialised value in the unmasked form.
CHROMDN_WIDE inline wide wide_srai32(wide v, int bits) { return _mm512_maskz_srai_epi32(0xffff, v, bits); }
CHROMDN_WIDE inline wide wide_packs32(wide a, wide b) { return _mm512_packs_epi32(a, b); }
CHROMDN_WIDE inline wide wide_min16(wide a, wide b) { return _mm512_min_epi16(a, b); }
