// Puts the first `rows` rows of a picture into the canvas at every animation frame, one pixel of
// them changed each time, as the page puts the rows that changed; says how many frames it drew.
'use strict';
self.onmessage = (e) => {
  const canvas = e.data.canvas, rows = Math.min(e.data.rows, canvas.height);
  const screen = canvas.getContext('2d', { alpha: false });
  const picture = new ImageData(canvas.width, canvas.height);
  picture.data.fill(255);
  let frames = 0;
  const frame = () => {
    ++frames;
    if (rows > 0) {
      picture.data[(frames * 4) % (rows * canvas.width * 4)] = frames & 255;
      screen.putImageData(picture, 0, 0, 0, 0, canvas.width, rows);
    }
    if (frames % 60 === 0) self.postMessage(frames);
    self.requestAnimationFrame(frame);
  };
  self.requestAnimationFrame(frame);
};
