// Null-terminated vectors of texts converted entry by entry (the argument
// and environment vectors between bytes and wide text), and their release.
#ifndef LAUNCHER_PLATFORM_POSIX_TEXT_VECTOR_H
#define LAUNCHER_PLATFORM_POSIX_TEXT_VECTOR_H

#include <stddef.h>
#include <stdlib.h>

// Frees the first cEntries texts and the vector itself; null is nothing.
template <typename TText> void FreeTextVector(TText** rgTexts, size_t cEntries) {
    if (rgTexts == nullptr) {
        return;
    }
    for (size_t i = 0; i < cEntries; i++) {
        free(rgTexts[i]);
    }
    free(rgTexts);
}

// A malloc vector of pfnConvert's malloc copies of cEntries texts, null
// terminated; null when any allocation fails, and then nothing is left
// allocated.
template <typename TOut, typename TIn>
TOut** ConvertTextVector(TIn* const* rgTexts, size_t cEntries, TOut* (*pfnConvert)(const TIn*)) {
    TOut** rgConverted = static_cast<TOut**>(calloc(cEntries + 1, sizeof(TOut*)));
    if (rgConverted == nullptr) {
        return nullptr;
    }
    for (size_t i = 0; i < cEntries; i++) {
        rgConverted[i] = pfnConvert(rgTexts[i]);
        if (rgConverted[i] == nullptr) {
            FreeTextVector(rgConverted, i);
            return nullptr;
        }
    }
    return rgConverted;
}

#endif
