// Uses the plug-ins' settings store once, as an export run does: loads the
// settings (creating them on first use) and stores them changed.
#include "ombjplug/config_param.h"

int main() {
  TConfigParam config;
  config.previewDelay = 900;
  config.imageParams.lumQuality = 40;
  return 0;
}
