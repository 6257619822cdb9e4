#pragma once

// The names the client asks the server for and the server serves: its
// classes, their methods and properties. Both ends use these, so a name
// changes in one place or not at all.

namespace tavrim::names {

// Classes. TR.Windows is the one a client creates to run its M lines; the
// others are stored records a client opens by id.
inline constexpr const char *windowsClass = "TR.Windows";
inline constexpr const char *personClass = "TR.ParPersEdv";
inline constexpr const char *departmentClass = "TR.ParPersAbt";
inline constexpr const char *baseClass = "TR.PersBasis";

// Methods. The password check answers "1" for a right password, "0" otherwise; the others
// turn a stored property into its display form.
inline constexpr const char *xecuteMethod = "Xecute";   // of TR.Windows, as the request X does
inline constexpr const char *closeMethod = "SYS_Close"; // of every object, as the request Z does
inline constexpr const char *passwordCheckMethod = "PasswortPruefen";
inline constexpr const char *passwordCheckRight = "1";
inline constexpr const char *passwordCheckWrong = "0";
inline constexpr const char *personNameDisplay = "PNAMELogicalToODBC";
inline constexpr const char *departmentNameDisplay = "ABTBEZlogicaltoodbc";
inline constexpr const char *emailDisplay = "EMailLogicalToODBC";

// Properties of TR.ParPersEdv. The password is stored there but never given out.
inline constexpr const char *personName = "PNAME";
inline constexpr const char *personNumber = "PNR";
inline constexpr const char *personDepartment = "ABTNR";
inline constexpr const char *personExtension = "DW";
inline constexpr const char *personGroup = "BERGRP";
inline constexpr const char *personActive = "AKTIV";
inline constexpr const char *personPassword = "Passwort";
// Properties of TR.ParPersAbt and TR.PersBasis.
inline constexpr const char *departmentName = "abtbez";
inline constexpr const char *baseFax = "Fax";
inline constexpr const char *baseEmail = "EMail";

} // namespace tavrim::names
