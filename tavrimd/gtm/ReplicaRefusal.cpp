/*
 * Searches GT.M's text for the SCNDDBNOUPD code and, on a hit, replaces the whole message with
 * fixed wording.
 */
#include "gtm/ReplicaRefusal.h"

namespace tavrimd {

std::string explainReplicaRefusal(const std::string &gtmText)
{
    if (gtmText.find("-SCNDDBNOUPD") == std::string::npos)
        return gtmText;
    return "%GTM-E-SCNDDBNOUPD, Dieser Server ist ein Replikat und nimmt keine Änderungen an; "
           "bitte am Primärserver ändern";
}

} // namespace tavrimd
