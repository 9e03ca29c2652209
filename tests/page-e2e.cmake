# The real page in headless Chromium against the native bridge harness.
