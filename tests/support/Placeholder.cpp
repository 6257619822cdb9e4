// Keeps the support library non-empty until its first sources arrive.
namespace horavist::test { void supportLibraryAnchor() {} }
