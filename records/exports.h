// The driver's exports as the host calls them: ordinal, name, signature and the
// argument bytes that host and driver agree on, checked against the signature.
#pragma once

#include <type_traits>

#include "win16/dialogs.h"
#include "win16/modules.h"

// Binds each exported function's C++ signature to its ordinal and argument byte count at compile
// time. Signature, ordinal and count are template arguments, so they belong to each constant's
// type and only the name is held as data. Two checks guard an entry: the count must match the
// signature when the constant is declared, and exportEntry accepts only a function of exactly that
// signature. exportEntry then joins the declaration with the function's native entry to give one
// ExportEntry.
template <class F, WORD Ordinal, WORD ArgumentBytes>
struct Export {
    using Signature = F;
    static constexpr WORD ordinal = Ordinal;
    static constexpr WORD argumentBytes = ArgumentBytes;
    static_assert(win16ArgumentBytes<F> == ArgumentBytes, "signature and argument bytes disagree");
    const char* name;
};

using DialogProcedure = BOOL(HWND, UINT, WPARAM, LPARAM);

namespace exports {
// Handles and WORDs take 2 bytes each, so these five arguments give 10; the result is not counted.
inline constexpr Export<INT16(HWND, HINSTANCE, WORD, HGLOBAL, HGLOBAL), 1, 10> doTheClockRate{"DOTHECLOCKRATE"};
inline constexpr Export<INT16(INT16), 2, 2> wep{"WEP"};
inline constexpr Export<INT16(), 3, 0> getTransferCap{"GETTRANSFERCAP"};
inline constexpr Export<INT16(), 4, 0> checkForExternalClock{"CHECKFOREXTERNALCLOCK"};
inline constexpr Export<INT16(HGLOBAL), 5, 2> getInstrumentLimits{"GETINSTRUMENTLIMITS"};
inline constexpr Export<INT16(HWND, HINSTANCE, HGLOBAL, HGLOBAL, HGLOBAL, HGLOBAL), 6, 12> doTheSend{"DOTHESEND"};
inline constexpr Export<HGLOBAL(HWND, HINSTANCE, WORD, WORD, HGLOBAL, WORD, HGLOBAL, HGLOBAL), 7, 16> doTheReadAsIsf{
    "DOTHEREADASISF"};
inline constexpr Export<INT16(HWND, HINSTANCE, WORD, HGLOBAL, HGLOBAL, HGLOBAL, WORD), 8, 14> doTheSaveAsIsf{
    "DOTHESAVEASISF"};
// The 32-bit result leaves room for acquireCancelled; the eight 2-byte arguments give 16.
inline constexpr Export<DWORD(HWND, HINSTANCE, HGLOBAL, WORD, WORD, HGLOBAL, HGLOBAL, HGLOBAL), 9, 16> doTheAcquire{
    "DOTHEACQUIRE"};
inline constexpr Export<INT16(), 10, 0> exportedStub{"___EXPORTEDSTUB"};
inline constexpr Export<INT16(WORD, WORD, WORD, WORD, WORD, WORD, WORD, WORD, WORD, WORD), 11, 20> checkAmpOffset{
    "CHECKAMPOFFSET"};
// HWND, UINT and WPARAM take 2 bytes each and LPARAM takes 4, which gives the 10 of every dialog
// procedure here.
inline constexpr Export<DialogProcedure, 12, 10> acquireDialogProcedure{"ACQUIREKVXDLGPROC"};
inline constexpr Export<DialogProcedure, 13, 10> clockRateDialogProcedure{"CLOCKRATEDLGPROC"};
inline constexpr Export<DialogProcedure, 14, 10> sendDialogProcedure{"SENDKVXDLGPROC"};
inline constexpr Export<INT16(HWND, HINSTANCE, WORD, HGLOBAL, WORD, HGLOBAL), 15, 12> checkClockRate{"CHECKCLOCKRATE"};
inline constexpr Export<DialogProcedure, 16, 10> fixClockRateDialogProcedure{"FIXCLOCKRATEDLGPROC"};
inline constexpr Export<INT16(HGLOBAL), 17, 2> getDriverVersion{"GETDRIVERVERSION"};
inline constexpr Export<INT16(HWND, HINSTANCE, HGLOBAL, HGLOBAL), 18, 8> displayDetail{"DISPLAYDETAIL"};
inline constexpr Export<DialogProcedure, 19, 10> noScopeDialogProcedure{"NOSCOPEDLGPROC"};
inline constexpr Export<INT16(), 20, 0> getValidBuses{"GETVALIDBUSES"};
inline constexpr Export<DialogProcedure, 21, 10> detailDialogProcedure{"DETAILDLGPROC"};
}  // namespace exports

// DOTHEACQUIRE's result when the user cancelled: all 32 bits set.
inline constexpr DWORD acquireCancelled = 0xFFFFFFFF;

// An export table entry for `function`, which must have the export's signature.
template <class E, class F>
constexpr ExportEntry exportEntry(const E& declared, F* function) {
    // F is deduced without conversion, so even INT16 in place of WORD fails here, although both
    // take 2 bytes and the byte count would not notice.
    static_assert(std::is_same_v<F, typename E::Signature>, "export defined with another signature");
    return {E::ordinal, declared.name, E::argumentBytes, nativeProc(function)};
}
