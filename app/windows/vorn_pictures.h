// The main window's pictures, drawn in code so they scale cleanly and need no files:
// the toolbar's commands, the busy animation and the resting and timer pictures, and the
// item grid's state and source marks.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace vorn_pictures {

QIcon StartIcon();
QIcon StopIcon();
QIcon OptionsIcon();
QIcon SendToClientsIcon();
QIcon OmegaIcon();

// Gif1: the busy animation, frame 0 … kBusyFrames − 1 (frame 0 is the still picture).
inline constexpr int kBusyFrames = 12;
QPixmap BusyFrame(int frame, int size = 24);
// Gif2: at rest.
QPixmap RestingPicture(int size = 24);
// Gif3: the download timer.
QPixmap TimerPicture(int size = 16);

// Img1 and Img2: an active and an expired item; ImgMorva and ImgSmi: the folder's source.
QPixmap ActiveItemPicture(int size = 16);
QPixmap ExpiredItemPicture(int size = 16);
QPixmap MorvaSourcePicture(int size = 14);
QPixmap DeviceSourcePicture(int size = 14);

}  // namespace vorn_pictures
