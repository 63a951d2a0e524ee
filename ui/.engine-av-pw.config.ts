import base from '/work/main/ui/playwright.config';
import { defineConfig } from '@playwright/test';
export default defineConfig({ ...base, testDir: '/work/main/ui/browser-tests', webServer: undefined, testMatch: '**/compositor.pw.ts' });
