// The window tests' entry: a QApplication (widgets need one), offscreen unless the run chose a platform
// (the screenshot runs choose xcb under Xvfb).
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The name the windows put in, as the shipped application's.
  QApplication::setApplicationName("Lumetra");
  return RUN_ALL_TESTS();
}
