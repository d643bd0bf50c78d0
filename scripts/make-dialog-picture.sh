#!/bin/sh
# Regenerates doc/dialog-image-page.png, the picture of the compression
# dialog's image page in the README: builds the Windows tree, runs the
# dialog test that photographs the dialog under Wine (on the test run's own
# Xvfb) and converts its BMP with ImageMagick.
set -eu
cd "$(dirname "$0")/.."
cmake --preset windows >/dev/null
cmake --build --preset windows -j 4 --target dialog_tests ombdialoghost
ctest --preset windows -R 'CompressionDialog.OpensWithAPreview' >/dev/null
/usr/bin/convert build/windows/test-output/dialog_image_page.bmp doc/dialog-image-page.png
echo "doc/dialog-image-page.png"
