/*
 * Brings the settings of a run into range in place, through globals: the image and thumbnail
 * records first, then the config's numbers, flags and suffix. Both globals and its config must be
 * set beforehand, as they are dereferenced at once.
 */
#include "shell/settings_limits.h"

#include <initializer_list>

#include "dialog/thumbnail_rules.h"
#include "dialog/value_limits.h"
#include "ombjplug/config_param.h"
#include "shell/globals.h"

namespace shell {

void LimitRunSettings() {
  TPluginGlobals& run = *globals;
  TConfigParam& config = *run.config;
  dialog::LimitToDialog(run.imageSettings);
  dialog::LimitToDialog(run.thumbSettings);
  // Without an image there are no sides to measure the thumbnail against, so this limit is
  // skipped.
  if (const BITMAPINFOHEADER* image = run.imageDib)
    dialog::LimitThumbnailSides(run.thumbSettings, image->biWidth, image->biHeight);

  config.smartCutPosition = dialog::ClampCutPosition(config.smartCutPosition);
  config.previewDelay = dialog::ClampPreviewDelay(config.previewDelay);
  for (uint8_t* flag : {&config.fitThumbnail, &config.smartCut, &config.autoPreview,
                        &config.separateQuality, &config.lockSliders})
    *flag = dialog::AsFlag(*flag);

  dialog::StoreThumbnailNameFragment(config.thumbnailSuffix, config.thumbnailSuffix, sizeof config.thumbnailSuffix);
}

}  // namespace shell
