# Rectangles, screenshots and the picture the fixture shows: the view of
# its pattern, compared with the pattern's file, before and after panning
# it with the mouse.
start ${BIN}/robot_fixture.exe --dump-picture ${OUTPUT}/robot_fixture_pattern.bmp
wait-window "Robot fixture"

screenshot ${ARTEFACTS}/robot_fixture.png
screenshot ${OUTPUT}/robot_fixture_picture.png at:111
rect at:111 view
image-size ${OUTPUT}/robot_fixture_pattern.bmp pattern
expect-equal ${pattern.width}x${pattern.height} 400x300
# A 24-bit BMP: 54 bytes of headers, rows of 1200 bytes (no padding).
file-size pattern_bytes ${OUTPUT}/robot_fixture_pattern.bmp
calc bmp_bytes 54+${pattern.width}*3*${pattern.height}
expect-equal ${pattern_bytes} ${bmp_bytes}

# Unpanned, the view's corner is the pattern's corner, pixel for pixel.
expect-image at:111 ${OUTPUT}/robot_fixture_pattern.bmp 0 0
find-image at:111 ${OUTPUT}/robot_fixture_pattern.bmp start
expect-equal ${start.x},${start.y} 0,0
# The screenshot of the view is the view with its sunken edge (a saved
# picture reads back).
calc edge_x ${view.client_x}-${view.x}
calc edge_y ${view.client_y}-${view.y}
expect-image at:111 ${OUTPUT}/robot_fixture_picture.png ${edge_x} ${edge_y}
# A saved client area is the pattern too, found at the same place.
screenshot ${OUTPUT}/robot_fixture_client.png at:111 client
find-image file:${OUTPUT}/robot_fixture_client.png ${OUTPUT}/robot_fixture_pattern.bmp saved
expect-equal ${saved.x},${saved.y} 0,0

# A click is a press and a release at one place.
click-at at:111 10 20
expect-text 112 "drag from 10,20 moves 0 view 0,0"

# Dragging left and up by 30 and 20 pixels moves the view right and down.
drag at:111 60 50 30 30 5
expect-text 112 "drag from 60,50 moves 5 view 30,20"
expect-image at:111 ${OUTPUT}/robot_fixture_pattern.bmp 30 20
find-image at:111 ${OUTPUT}/robot_fixture_pattern.bmp moved
expect-equal ${moved.x},${moved.y} 30,20

# Far past the corner: the view stops at the pattern's far edges.
drag at:111 100 100 -900 -900 4
calc right ${pattern.width}-${view.client_width}
calc bottom ${pattern.height}-${view.client_height}
find-image at:111 ${OUTPUT}/robot_fixture_pattern.bmp edge
expect-equal ${edge.x},${edge.y} ${right},${bottom}
expect-text 112 "drag from 100,100 moves 4 view ${right},${bottom}"
# A helper that fails is only reported by try-run.
try-run cmd.exe /c exit 3

click 1
expect-exit 0
expect-output "result=0"
