/*
 * Joins the arguments into one unquoted text, so blanks inside an argument look like separators.
 */
#include "postprimary/application/UserParameters.h"

namespace Zelvor::Primary::Postprimary {

UserParameters::UserParameters(int argc, const char* const* argv)
{
    for (int i = 0; i < argc; ++i) {
        commandLine += argv[i];
        commandLine += ' ';
    }
}

}  // namespace Zelvor::Primary::Postprimary
