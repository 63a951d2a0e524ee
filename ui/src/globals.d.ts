declare const __CONTENT_SERVER_BASE__: string;
