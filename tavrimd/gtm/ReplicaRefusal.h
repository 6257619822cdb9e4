#pragma once

#include <string>

namespace tavrimd {

// GT.M refuses every update on a replica (SCNDDBNOUPD); the client gets that
// refusal in German under the same error number. Other texts pass unchanged.
std::string explainReplicaRefusal(const std::string &gtmText);

} // namespace tavrimd
